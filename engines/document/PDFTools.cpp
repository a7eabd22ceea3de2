// Opening PDFs for the tools, their attributes and internal links, and the
// split and merge tools.
//
// qpdf copies a page into another document without the pages it links to:
// every reference to a page not copied yet becomes null, so a link from page
// 1 to page 3 would point nowhere after a split and, forward, after a merge.
// Each link is therefore resolved to a page index and a view first and taken
// off its annotation before the page is copied; once every page is in, the
// links get explicit destinations on the new pages. Named destinations are
// resolved the same way: the name trees are not copied.
#include "engines/document/PDFTools.h"

#include <qpdf/ClosedFileInputSource.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <set>
#include <variant>

#include "core/ConversionFailure.h"
#include "core/DisplayText.h"
#include "core/EngineRunner.h"
#include "core/ProcessCancellation.h"
#include "core/ProgressScope.h"
#include "engines/image/ImageEngine.h"
#include "platform/image/MappedFile.h"
#include "platform/pdf/QpdfFile.h"

namespace tamarindle {

namespace {

namespace fs = std::filesystem;

// The most sources a merge keeps open while it copies and writes: 200, and
// no more than an eighth of the descriptors the process may hold, since
// other jobs run beside it.
std::size_t maximumOpenSources() {
    constexpr std::size_t most = 200;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur == RLIM_INFINITY) return most;
    return std::min<std::size_t>(most, static_cast<std::size_t>(limit.rlim_cur / 8));
}

void checkCancelled(const EngineRunner& runner) {
    if (runner.cancellation()) runner.cancellation()->check();
}

ConversionFailure damagedFailure(const fs::path& file) {
    return ConversionFailure::invalid(displayText(file.filename().string()) +
                                      " is damaged or isn’t a PDF Tamarindle can read.");
}

// A readable document whose page tree holds no page: nothing to work on.
ConversionFailure emptyFailure(const fs::path& file) {
    return ConversionFailure::invalid(displayText(file.filename().string()) + " has no pages.");
}

ConversionFailure lockedFailure(const fs::path& file) {
    return ConversionFailure::failed(displayText(file.filename().string()) + " is password-protected.",
                                     "Open it in a PDF viewer with its password, choose File > Export as PDF without "
                                     "encryption, then try again.");
}

template <typename Open>
std::unique_ptr<QPDF> openChecked(const fs::path& file, Open open) {
    std::unique_ptr<QPDF> document;
    try {
        document = open();
        if (QPDFPageDocumentHelper(*document).getAllPages().empty()) throw emptyFailure(file);
    } catch (const ConversionFailure&) {
        throw;
    } catch (const QPDFExc& error) {
        if (error.getErrorCode() == qpdf_e_password) throw lockedFailure(file);
        throw damagedFailure(file);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        throw damagedFailure(file);
    }
    return document;
}

// A number, name or null of a destination's view as a direct object of its
// own, which any document may hold.
QPDFObjectHandle viewItem(QPDFObjectHandle item) {
    if (item.isInteger()) return QPDFObjectHandle::newInteger(item.getIntValue());
    if (item.isReal()) return QPDFObjectHandle::newReal(item.getRealValue());
    if (item.isName()) return QPDFObjectHandle::newName(item.getName());
    return QPDFObjectHandle::newNull();
}

// A destination array: the page, then the view.
QPDFObjectHandle destination(QPDFObjectHandle page, QPDFObjectHandle view) {
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    array.appendItem(page);
    for (QPDFObjectHandle item : view.aitems()) array.appendItem(item);
    return array;
}

// The explicit destination a link or an outline item names: an array, a
// name in the document's destinations, or a dictionary holding either.
QPDFObjectHandle explicitDestination(QPDFObjectHandle dest, QPDFOutlineDocumentHelper& names) {
    if (dest.isName() || dest.isString()) dest = names.resolveNamedDest(dest);
    if (dest.isDictionary()) dest = dest.getKey("/D");
    return dest;
}

// The page index and view of an explicit destination in its own document.
std::optional<std::pair<int, QPDFObjectHandle>> placeOf(QPDFObjectHandle dest, QPDF& document) {
    if (!dest.isArray() || dest.getArrayNItems() < 1) return std::nullopt;
    QPDFObjectHandle page = dest.getArrayItem(0);
    if (!page.isIndirect() || !page.isDictionary()) return std::nullopt;
    int index = -1;
    try {
        index = document.findPage(page.getObjGen());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const int count = static_cast<int>(document.getAllPages().size());
    if (index < 0 || index >= count) return std::nullopt;
    QPDFObjectHandle view = QPDFObjectHandle::newArray();
    for (int i = 1; i < dest.getArrayNItems(); ++i) view.appendItem(viewItem(dest.getArrayItem(i)));
    return std::pair{index, view};
}

bool isGoToAction(QPDFObjectHandle action) {
    return action.isDictionary() && action.getKey("/S").isName() && action.getKey("/S").getName() == "/GoTo";
}

// Takes the recorded links' destinations off the source page's annotations,
// so that copying the page drags no other page's reference along.
void detachLinks(QPDFPageObjectHelper page, const std::vector<PDFTools::LinkRecord>& records) {
    QPDFObjectHandle annotations = page.getObjectHandle().getKey("/Annots");
    for (const PDFTools::LinkRecord& record : records) {
        QPDFObjectHandle annotation = annotations.getArrayItem(record.annotation);
        annotation.removeKey("/Dest");
        if (isGoToAction(annotation.getKey("/A"))) annotation.removeKey("/A");
    }
}

void pointLink(QPDFObjectHandle page, int annotation, QPDFObjectHandle target, QPDFObjectHandle view) {
    page.getKey("/Annots").getArrayItem(annotation).replaceKey("/Dest", destination(target, view));
}

// The output's settings shared by the tools: never encrypted, and at least
// the version of the source it came from. A file that cannot be written
// fails with its file-system cause.
void writeDocument(QPDF& document, const fs::path& output, const std::vector<QPDF*>& sources) {
    QPDFWriter writer(document);
    writer.setPreserveEncryption(false);
    for (QPDF* source : sources) writer.setMinimumPDFVersion(source->getPDFVersion(), source->getExtensionLevel());
    writeQpdfFile(writer, output);
}

// Runs a step of the tool and turns any failure of qpdf's into `failure`.
template <typename Step>
void orFail(const ConversionFailure& failure, Step step) {
    try {
        step();
    } catch (const ConversionFailure&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        throw failure;
    }
}

// Outline items, written as plain dictionaries.

void appendChild(QPDFObjectHandle parent, QPDFObjectHandle child) {
    child.replaceKey("/Parent", parent);
    QPDFObjectHandle last = parent.getKey("/Last");
    if (last.isDictionary()) {
        last.replaceKey("/Next", child);
        child.replaceKey("/Prev", last);
    } else {
        parent.replaceKey("/First", child);
    }
    parent.replaceKey("/Last", child);
}

// The items below an item that show when it is open: its children, and
// below each open child that child's own.
long long visibleWhenOpen(QPDFObjectHandle item) {
    long long visible = 0;
    for (QPDFObjectHandle child = item.getKey("/First"); child.isDictionary(); child = child.getKey("/Next")) {
        QPDFObjectHandle count = child.getKey("/Count");
        visible += 1 + (count.isInteger() ? std::max<long long>(count.getIntValue(), 0) : 0);
    }
    return visible;
}

// Sets an item's /Count once its children are in: the items that show when
// it is open, negative when it is closed.
void finishItem(QPDFObjectHandle item, bool open) {
    const long long visible = visibleWhenOpen(item);
    if (visible > 0) item.replaceKey("/Count", QPDFObjectHandle::newInteger(open ? visible : -visible));
}

// The view of a page's top-left corner, at the zoom in use: x 0, y the top
// of the crop box.
QPDFObjectHandle topLeft(QPDFObjectHandle page) {
    QPDFObjectHandle view = QPDFObjectHandle::newArray();
    view.appendItem(QPDFObjectHandle::newName("/XYZ"));
    view.appendItem(QPDFObjectHandle::newInteger(0));
    QPDFObjectHandle box = QPDFPageObjectHelper(page).getCropBox();
    if (box.isRectangle()) {
        const bool upright = box.getArrayItem(3).getNumericValue() >= box.getArrayItem(1).getNumericValue();
        view.appendItem(viewItem(box.getArrayItem(upright ? 3 : 1)));
    } else {
        view.appendItem(QPDFObjectHandle::newNull());
    }
    view.appendItem(QPDFObjectHandle::newNull());
    return view;
}

QPDFObjectHandle newItem(QPDF& document, const std::string& title) {
    QPDFObjectHandle item = document.makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
    return item;
}

}  // namespace

std::unique_ptr<QPDF> PDFTools::open(const fs::path& file) {
    return openChecked(file, [&] { return openQpdf(file); });
}

PdfDocument PDFTools::openDocument(const fs::path& file) {
    std::variant<PdfDocument, PdfDocument::OpenFailure> opened = PdfDocument::open(file);
    if (const auto* failure = std::get_if<PdfDocument::OpenFailure>(&opened)) {
        if (*failure == PdfDocument::OpenFailure::locked) throw lockedFailure(file);
        throw damagedFailure(file);
    }
    PdfDocument document = std::move(std::get<PdfDocument>(opened));
    if (document.pageCount() < 1) throw emptyFailure(file);
    return document;
}

void PDFTools::checkWritten(const fs::path& file, std::size_t pages, const ConversionFailure& failure) {
    const std::variant<PdfDocument, PdfDocument::OpenFailure> opened = PdfDocument::open(file);
    const auto* document = std::get_if<PdfDocument>(&opened);
    if (!document || document->pageCount() < 0 || static_cast<std::size_t>(document->pageCount()) != pages) {
        throw failure;
    }
    // Read from memory: qpdf reads a file through stdio, seeking before
    // every cross-reference entry.
    const std::shared_ptr<const image::MappedFile> mapped = image::MappedFile::open(file);
    if (!mapped || mapped->bytes().empty()) throw failure;
    orFail(failure, [&] {
        QPDF reread;
        reread.setSuppressWarnings(true);
        reread.setAttemptRecovery(false);
        reread.processMemoryFile(file.c_str(), reinterpret_cast<const char*>(mapped->bytes().data()),
                                 mapped->bytes().size());
        // Its page count is poppler's above: qpdf's would read every page.
        if (!reread.getRoot().getKey("/Pages").isDictionary()) throw failure;
    });
}

PDFTools::Attributes PDFTools::copyAttributes(QPDF& document) {
    Attributes attributes;
    try {
        QPDFObjectHandle info = document.getTrailer().getKey("/Info");
        if (!info.isDictionary()) return attributes;
        for (const char* key : {"/Title", "/Author", "/Subject", "/Keywords"}) {
            QPDFObjectHandle value = info.getKey(key);
            if (value.isString()) attributes.emplace_back(key, QPDFObjectHandle::newString(value.getStringValue()));
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // A damaged /Info carries what was read before it.
    }
    return attributes;
}

void PDFTools::setAttributes(QPDF& document, const Attributes& attributes) {
    if (attributes.empty()) {
        document.getTrailer().removeKey("/Info");
        return;
    }
    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    for (const auto& [key, value] : attributes) info.replaceKey(key, value);
    document.getTrailer().replaceKey("/Info", document.makeIndirectObject(info));
}

std::vector<PDFTools::LinkRecord> PDFTools::remapDestinations(QPDFPageObjectHelper page,
                                                              QPDFOutlineDocumentHelper& document) {
    std::vector<LinkRecord> records;
    QPDFObjectHandle annotations = page.getObjectHandle().getKey("/Annots");
    if (!annotations.isArray()) return records;
    const int count = annotations.getArrayNItems();
    for (int i = 0; i < count; ++i) {
        QPDFObjectHandle annotation = annotations.getArrayItem(i);
        if (!annotation.isDictionary()) continue;
        QPDFObjectHandle dest = annotation.getKey("/Dest");
        QPDFObjectHandle action = annotation.getKey("/A");
        if (dest.isNull() && isGoToAction(action)) dest = action.getKey("/D");
        if (dest.isNull()) continue;
        if (const auto place = placeOf(explicitDestination(dest, document), document.getQPDF())) {
            records.push_back({i, place->first, place->second});
        }
    }
    return records;
}

std::vector<std::string> PDFTools::split(const fs::path& source, const fs::path& folder, const EngineRunner& runner,
                                         const ProgressScope& progress) {
    const std::unique_ptr<QPDF> document = open(source);
    const Attributes attributes = copyAttributes(*document);
    if (::mkdir(folder.c_str(), 0777) != 0) {
        const int error = errno;
        throw posixFailure(error, folder.string());
    }
    const ConversionFailure unreadable = ConversionFailure::invalid("Unreadable PDF page.");
    std::optional<QPDFOutlineDocumentHelper> links;
    orFail(unreadable, [&] { links.emplace(*document); });
    const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*document).getAllPages();
    const int count = static_cast<int>(pages.size());
    bool removed = false;
    for (int i = 0; i < count; ++i) {
        checkCancelled(runner);
        QPDF single;
        single.setSuppressWarnings(true);
        orFail(unreadable, [&] {
            const std::vector<LinkRecord> records = remapDestinations(pages[i], *links);
            detachLinks(pages[i], records);
            single.emptyPDF();
            QPDFPageDocumentHelper(single).addPage(pages[i], false);
            QPDFObjectHandle page = single.getAllPages().at(0);
            std::set<int> dropped;
            for (const LinkRecord& record : records) {
                if (record.page == i) {
                    pointLink(page, record.annotation, page, record.view);
                } else {
                    dropped.insert(record.annotation);
                }
            }
            if (!dropped.empty()) {
                removed = true;
                QPDFObjectHandle annotations = page.getKey("/Annots");
                QPDFObjectHandle kept = QPDFObjectHandle::newArray();
                for (int a = 0; a < annotations.getArrayNItems(); ++a) {
                    if (!dropped.count(a)) kept.appendItem(annotations.getArrayItem(a));
                }
                page.replaceKey("/Annots", kept);
            }
            setAttributes(single, attributes);
        });
        const fs::path file = folder / ImageEngine::frameFileName(i, count, "pdf");
        const ConversionFailure unwritten = ConversionFailure::engine("Unable to write PDF page.");
        orFail(unwritten, [&] { writeDocument(single, file, {document.get()}); });
        checkWritten(file, 1, unwritten);
        progress.report(static_cast<double>(i + 1) / count);
    }
    if (!removed) return {};
    return {std::string(linksRemovedNotice)};
}

void PDFTools::copyOutlineChildren(const std::vector<QPDFOutlineObjectHelper>& children,
                                   QPDFOutlineDocumentHelper& source, QPDFObjectHandle to, QPDF& merged, int offset) {
    const std::vector<QPDFObjectHandle>& pages = merged.getAllPages();
    for (QPDFOutlineObjectHelper child : children) {
        QPDFObjectHandle entry = newItem(merged, child.getTitle());
        const auto place = placeOf(explicitDestination(child.getDest(), source), source.getQPDF());
        QPDFObjectHandle action = child.getObjectHandle().getKey("/A");
        if (place && offset + place->first < static_cast<int>(pages.size())) {
            entry.replaceKey("/Dest", destination(pages[offset + place->first], place->second));
        } else if (action.isDictionary() && action.getKey("/S").isName() && action.getKey("/S").getName() == "/URI" &&
                   action.getKey("/URI").isString()) {
            QPDFObjectHandle uri = QPDFObjectHandle::newDictionary();
            uri.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
            uri.replaceKey("/URI", QPDFObjectHandle::newString(action.getKey("/URI").getStringValue()));
            entry.replaceKey("/A", uri);
        }
        copyOutlineChildren(child.getKids(), source, entry, merged, offset);
        finishItem(entry, child.getCount() > 0);
        appendChild(to, entry);
    }
}

void PDFTools::merge(const std::vector<fs::path>& sources, const fs::path& output, const EngineRunner& runner,
                     const ProgressScope& progress, std::size_t memoryBudget) {
    // Sources are read into memory while they fit in a budget; the rest
    // through an input that can let its descriptor go between reads, so that
    // a thousand sources do not exhaust them. A few of those stay open
    // throughout: the input reopens its file for every stream copied.
    const bool keepOpen = sources.size() <= maximumOpenSources();
    std::size_t memoryLeft = memoryBudget;
    struct Source {
        std::shared_ptr<ClosedFileInputSource> input;  // none for a source in memory
        std::unique_ptr<QPDF> document;
        std::optional<QPDFOutlineDocumentHelper> outline;
    };
    std::vector<Source> opened;
    opened.reserve(sources.size());
    for (const fs::path& path : sources) {
        checkCancelled(runner);
        Source source;
        if (std::shared_ptr<InputSource> memory = readIntoMemory(path, memoryLeft)) {
            source.document = openChecked(path, [&] { return openQpdf(memory); });
        } else {
            source.input = std::make_shared<ClosedFileInputSource>(path.c_str());
            source.input->stayOpen(true);
            source.document = openChecked(path, [&] { return openQpdf(source.input); });
            source.input->stayOpen(keepOpen);
        }
        opened.push_back(std::move(source));
    }
    const Attributes attributes = copyAttributes(*opened.front().document);

    // A link on a merged page, its target already moved to the merged index.
    struct PlacedLink {
        int page;
        LinkRecord record;
    };
    const ConversionFailure unreadable = ConversionFailure::invalid("A page of a PDF can’t be read.");
    QPDF merged;
    merged.setSuppressWarnings(true);
    merged.emptyPDF();
    QPDFPageDocumentHelper mergedPages(merged);
    std::vector<int> offsets;
    std::vector<PlacedLink> links;
    int total = 0;
    const int count = static_cast<int>(opened.size());
    for (int k = 0; k < count; ++k) {
        checkCancelled(runner);
        Source& source = opened[k];
        offsets.push_back(total);
        if (source.input) source.input->stayOpen(true);
        orFail(unreadable, [&] {
            source.outline.emplace(*source.document);
            for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(*source.document).getAllPages()) {
                std::vector<LinkRecord> records = remapDestinations(page, *source.outline);
                detachLinks(page, records);
                for (LinkRecord& record : records) {
                    record.page += offsets.back();
                    links.push_back({total, std::move(record)});
                }
                mergedPages.addPage(page, false);
                ++total;
            }
        });
        if (source.input) source.input->stayOpen(keepOpen);
        progress.report(static_cast<double>(k + 1) / (count + 1));
    }

    const ConversionFailure unsaved = ConversionFailure::engine("Unable to save the PDF.");
    orFail(unsaved, [&] {
        const std::vector<QPDFObjectHandle>& pages = merged.getAllPages();
        for (const PlacedLink& link : links) {
            if (link.record.page < total) {
                pointLink(pages[link.page], link.record.annotation, pages[link.record.page], link.record.view);
            }
        }

        const bool outlined = std::any_of(opened.begin(), opened.end(), [](Source& source) {
            return source.outline->hasOutlines();
        });
        if (outlined) {
            QPDFObjectHandle root = merged.makeIndirectObject(QPDFObjectHandle::newDictionary());
            root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
            for (int k = 0; k < count; ++k) {
                Source& source = opened[k];
                QPDFObjectHandle item = newItem(merged, displayText(sources[k].stem().string()));
                if (offsets[k] < total) {
                    item.replaceKey("/Dest", destination(pages[offsets[k]], topLeft(pages[offsets[k]])));
                }
                if (source.outline->hasOutlines()) {
                    copyOutlineChildren(source.outline->getTopLevelOutlines(), *source.outline, item, merged,
                                        offsets[k]);
                }
                finishItem(item, false);
                appendChild(root, item);
            }
            root.replaceKey("/Count", QPDFObjectHandle::newInteger(visibleWhenOpen(root)));
            merged.getRoot().replaceKey("/Outlines", root);
        }
        setAttributes(merged, attributes);
        std::vector<QPDF*> documents;
        for (Source& source : opened) documents.push_back(source.document.get());
        writeDocument(merged, output, documents);
    });
    checkWritten(output, static_cast<std::size_t>(total), unsaved);
}

}  // namespace tamarindle
