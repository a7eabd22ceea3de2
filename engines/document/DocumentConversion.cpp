// The conversion routes of text and PDF sources.
#include <string>

#include "core/ConversionFailure.h"
#include "core/DisplayText.h"
#include "core/EngineRunner.h"
#include "core/ProgressScope.h"
#include "core/Uuid.h"
#include "engines/document/DocumentEngine.h"

namespace tamarindle {

namespace {

ConversionFailure unsupported() { return ConversionFailure::invalid("This conversion is not supported."); }

bool isPageImage(FileFormat target) { return target == FileFormat::jpg || target == FileFormat::png; }

}  // namespace

RouteOutcome DocumentEngine::convert(const std::filesystem::path& source, FileFormat target,
                                     const std::filesystem::path& output, const ConversionSettings& settings,
                                     const EngineRunner& runner, const std::filesystem::path& workFolder,
                                     const ProgressScope& progress) const {
    const auto format = FileFormat::fromFileName(source.filename().string());
    if (format == FileFormat::txt && (target == FileFormat::pdf || isPageImage(target))) {
        const std::string text = readTextSource(source);
        const std::string title = displayText(source.stem().string());
        if (target == FileFormat::pdf) {
            textToPDF(text, output, title, runner.cancellation());
            return {};
        }
        const auto laidOut = workFolder / ("text-" + Uuid::random().text() + ".pdf");
        textToPDF(text, laidOut, title, runner.cancellation());
        std::optional<PdfDocument> document;
        try {
            document.emplace(laidOut);
        } catch (const ConversionFailure&) {
            throw ConversionFailure::engine("The text could not be laid out.");
        }
        return pdfToImages(*document, target, output, settings, runner, progress);
    }
    if (format == FileFormat::pdf &&
        (target == FileFormat::txt || target == FileFormat::docx || isPageImage(target))) {
        const PdfDocument document = openPDF(source);
        if (target == FileFormat::txt) return pdfToText(document, output, runner);
        if (target == FileFormat::docx) return pdfToDOCX(document, output, runner, workFolder, progress);
        return pdfToImages(document, target, output, settings, runner, progress);
    }
    throw unsupported();
}

RouteOutcome DocumentEngine::convert(const std::filesystem::path& source, FileFormat target,
                                     const std::filesystem::path& output, const ConversionSettings& settings,
                                     const EngineRunner& runner, const std::filesystem::path& workFolder) const {
    return convert(source, target, output, settings, runner, workFolder, ProgressScope::silent());
}

}  // namespace tamarindle
