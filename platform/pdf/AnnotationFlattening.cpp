#include "platform/pdf/AnnotationFlattening.h"

#include "platform/pdf/QpdfFile.h"

#include <qpdf/Constants.h>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace tamarindle {

namespace {

// The largest source read into memory before qpdf reads it.
constexpr std::size_t inMemoryLimit = 64 * 1024 * 1024;

// What a viewer leaves off the screen.
constexpr int offScreen = an_invisible | an_hidden | an_no_view;

bool isShown(QPDFAnnotationObjectHelper& annotation) { return (annotation.getFlags() & offScreen) == 0; }

// Whether the annotation has a normal appearance to draw.
bool hasAppearance(QPDFAnnotationObjectHelper& annotation) {
    return !annotation.getAppearanceStream("/N").isNull();
}

// qpdf draws a field's value into its appearance through a token filter
// that runs only when the stream is decoded, which the copy never does: the
// filtered content becomes the stream's own.
void keepDrawnValue(QPDFAnnotationObjectHelper& widget) {
    QPDFObjectHandle stream = widget.getAppearanceStream("/N");
    if (!stream.isStream()) return;
    try {
        stream.replaceStreamData(stream.getStreamData(qpdf_dl_generalized), QPDFObjectHandle::newNull(),
                                 QPDFObjectHandle::newNull());
    } catch (const std::exception&) {
    }
}

// Text and choice fields get appearances for their values as a viewer
// draws them: all of them when the document asks for that, otherwise those
// that have none. Buttons draw no text, and a signature keeps its own. A
// field qpdf cannot draw keeps what it has.
void makeAppearances(QPDFAcroFormDocumentHelper& forms, std::vector<QPDFPageObjectHelper>& pages) {
    if (!forms.hasAcroForm()) return;
    const bool all = forms.getNeedAppearances();
    if (all) forms.generateAppearancesIfNeeded();
    for (QPDFPageObjectHelper& page : pages) {
        for (QPDFAnnotationObjectHelper& widget : forms.getWidgetAnnotationsForPage(page)) {
            QPDFFormFieldObjectHelper field = forms.getFieldForAnnotation(widget);
            const std::string type = field.isNull() ? std::string() : field.getFieldType();
            if (type != "/Tx" && type != "/Ch") continue;
            if (!all) {
                if (!isShown(widget) || hasAppearance(widget)) continue;
                try {
                    field.generateAppearance(widget);
                } catch (const std::exception&) {
                    continue;
                }
            }
            keepDrawnValue(widget);
        }
    }
}

bool drawsSomething(QPDFAnnotationObjectHelper& annotation) { return isShown(annotation) && hasAppearance(annotation); }

// The pages whose content flattening changes: those with an annotation that
// draws something, once the fields have their appearances.
std::vector<int> pagesToDraw(std::vector<QPDFPageObjectHelper>& pages) {
    std::vector<int> drawn;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        for (QPDFAnnotationObjectHelper& annotation : pages[index].getAnnotations()) {
            if (drawsSomething(annotation)) {
                drawn.push_back(static_cast<int>(index));
                break;
            }
        }
    }
    return drawn;
}

bool hasAnythingToDraw(QPDFAcroFormDocumentHelper& forms, std::vector<QPDFPageObjectHelper>& pages) {
    if (!pagesToDraw(pages).empty()) return true;
    // Widgets whose appearance has yet to be made.
    if (!forms.hasAcroForm()) return false;
    for (QPDFPageObjectHelper& page : pages) {
        for (QPDFAnnotationObjectHelper& widget : forms.getWidgetAnnotationsForPage(page)) {
            if (isShown(widget)) return true;
        }
    }
    return false;
}

}  // namespace

std::vector<int> writeWithAnnotationsDrawn(const std::filesystem::path& source, int output) {
    std::unique_ptr<QPDF> pdf;
    std::vector<int> drawn;
    QPDF copy;
    try {
        std::size_t budget = inMemoryLimit;
        const std::shared_ptr<InputSource> memory = readIntoMemory(source, budget);
        pdf = memory ? openQpdf(memory) : openQpdf(source);
        QPDFPageDocumentHelper document(*pdf);
        QPDFAcroFormDocumentHelper forms(*pdf);
        std::vector<QPDFPageObjectHelper> pages = document.getAllPages();
        if (!hasAnythingToDraw(forms, pages)) return {};
        makeAppearances(forms, pages);
        drawn = pagesToDraw(pages);
        if (drawn.empty()) return {};
        document.flattenAnnotations(0, offScreen);
        // Only the pages drawn on: the rest would only be read again as
        // they are.
        copy.setSuppressWarnings(true);
        copy.emptyPDF();
        QPDFPageDocumentHelper copied(copy);
        for (const int index : drawn) copied.addPage(pages[static_cast<std::size_t>(index)], false);
        // Which layers of optional content show is the document's to say.
        if (QPDFObjectHandle layers = pdf->getRoot().getKey("/OCProperties"); layers.isDictionary()) {
            // Only an object of its own can be copied from another document.
            if (!layers.isIndirect()) layers = pdf->makeIndirectObject(layers);
            copy.getRoot().replaceKey("/OCProperties", copy.copyForeignObject(layers));
        }
    } catch (const std::exception&) {
        return {};
    }

    const int duplicate = dup(output);
    if (duplicate < 0) {
        const int error = errno;
        throw std::system_error(error, std::generic_category(), "dup");
    }
    std::FILE* file = fdopen(duplicate, "wb");
    if (!file) {
        const int error = errno;
        close(duplicate);
        throw std::system_error(error, std::generic_category(), "fdopen");
    }
    try {
        QPDFWriter writer(copy);
        writer.setOutputFile(source.c_str(), file, true);
        // A private copy for reading: streams as they are, nothing recompressed.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        writer.setPreserveEncryption(false);
        writer.write();
    } catch (const std::exception&) {
        return {};
    }
    return drawn;
}

}  // namespace tamarindle
