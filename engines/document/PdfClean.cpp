// The remove-metadata tool for PDFs. The metadata goes at object level first:
// the document attributes, every /Metadata entry (which leaves the XMP
// streams unreferenced, so they are not written) and every annotation's
// author and date. The file is written without object streams, so that the
// byte scrubber and the final check see every dictionary as plain text; the
// scrubber then catches what the object level cannot reach.
#include <fcntl.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <new>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/WholeFile.h"
#include "engines/document/PDFTools.h"

namespace tamarindle {

namespace {

// Removes the key from every dictionary the object holds directly, itself
// included. Walks without recursion: direct objects may nest deeply.
void removeKeyEverywhere(QPDFObjectHandle object, const std::string& key) {
    std::vector<QPDFObjectHandle> pending{object.isStream() ? object.getDict() : object};
    while (!pending.empty()) {
        QPDFObjectHandle item = pending.back();
        pending.pop_back();
        if (item.isDictionary()) {
            item.removeKey(key);
            for (auto [name, value] : item.ditems()) {
                if (!value.isIndirect() && (value.isDictionary() || value.isArray())) pending.push_back(value);
            }
        } else if (item.isArray()) {
            for (QPDFObjectHandle value : item.aitems()) {
                if (!value.isIndirect() && (value.isDictionary() || value.isArray())) pending.push_back(value);
            }
        }
    }
}

// Takes each annotation's author (/T) and date (/M). A widget's /T is its
// form field's name, not an author: the form would stop working without it.
void clearAnnotationAuthors(QPDF& document) {
    for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(document).getAllPages()) {
        try {
            QPDFObjectHandle annotations = page.getObjectHandle().getKey("/Annots");
            if (!annotations.isArray()) continue;
            for (QPDFObjectHandle annotation : annotations.aitems()) {
                if (!annotation.isDictionary()) continue;
                annotation.removeKey("/M");
                QPDFObjectHandle subtype = annotation.getKey("/Subtype");
                if (!(subtype.isName() && subtype.getName() == "/Widget")) annotation.removeKey("/T");
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // A page that cannot be read is skipped.
        }
    }
}

std::size_t pageCountOf(const std::string& bytes) {
    try {
        QPDF reopened;
        reopened.setSuppressWarnings(true);
        reopened.processMemoryFile("cleaned PDF", bytes.data(), bytes.size());
        return QPDFPageDocumentHelper(reopened).getAllPages().size();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

std::vector<std::string> PDFTools::clean(const std::filesystem::path& source, const std::filesystem::path& output) {
    const std::unique_ptr<QPDF> document = open(source);
    std::string saved;
    std::size_t pages = 0;
    try {
        setAttributes(*document, {});
        for (QPDFObjectHandle object : document->getAllObjects()) removeKeyEverywhere(object, "/Metadata");
        clearAnnotationAuthors(*document);
        pages = QPDFPageDocumentHelper(*document).getAllPages().size();
        QPDFWriter writer(*document);
        writer.setOutputMemory();
        writer.setPreserveEncryption(false);
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.write();
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        saved.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        throw ConversionFailure::engine("Unable to save the cleaned PDF.");
    }

    const std::optional<std::string> scrubbed = scrubXMPMetadata(saved);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    const ConversionFailure unsaved = ConversionFailure::engine("Unable to save the cleaned PDF.");
    if (scrubbed && pageCountOf(*scrubbed) == pages) {
        writeWholeFile(output, *scrubbed, flags, 0644);
        checkWritten(output, pages, unsaved);
        return {};
    }
    writeWholeFile(output, saved, flags, 0644);
    checkWritten(output, pages, unsaved);
    if (saved.find("/Metadata") == std::string::npos && saved.find("x:xmpmeta") == std::string::npos) return {};
    return {std::string(metadataKeptNotice)};
}

}  // namespace tamarindle
