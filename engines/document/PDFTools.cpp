#include "engines/document/PDFTools.h"

#include <string>
#include <variant>

#include "core/ConversionFailure.h"
#include "core/DisplayText.h"

namespace tamarindle {

PdfDocument PDFTools::openDocument(const std::filesystem::path& file) {
    auto opened = PdfDocument::open(file);
    const std::string name = displayText(file.filename().string());
    if (std::holds_alternative<PdfDocument::OpenFailure>(opened)) {
        if (std::get<PdfDocument::OpenFailure>(opened) == PdfDocument::OpenFailure::locked)
            throw ConversionFailure::failed(name + " is password-protected.",
                                            "Open it in a PDF viewer with its password, choose File > Export as PDF "
                                            "without encryption, then try again.");
        throw ConversionFailure::invalid(name + " is damaged or isn't a PDF Tamarindle can read.");
    }
    PdfDocument document = std::move(std::get<PdfDocument>(opened));
    if (document.pageCount() < 1)
        throw ConversionFailure::invalid(name + " is damaged or isn't a PDF Tamarindle can read.");
    return document;
}

}  // namespace tamarindle
