// The create-PDF tool: every image, in order, as pages of one new PDF, drawn
// by the image engine.
#include <algorithm>

#include "core/ConversionFailure.h"
#include "core/DisplayText.h"
#include "core/EngineRunner.h"
#include "core/FileFormat.h"
#include "core/ProcessCancellation.h"
#include "core/ProgressScope.h"
#include "engines/document/PDFTools.h"
#include "engines/image/ImageEngine.h"
#include "platform/pdf/PdfCanvas.h"

namespace tamarindle {

std::vector<std::string> PDFTools::create(const std::vector<std::filesystem::path>& images,
                                          const std::filesystem::path& output, const EngineRunner& runner,
                                          const ProgressScope& progress) {
    // A failure leaves the canvas to close the file on its way out.
    const std::unique_ptr<PdfCanvas> canvas = ImageEngine::createPDF(output);
    std::vector<std::string> notices;
    const int count = static_cast<int>(images.size());
    for (int k = 0; k < count; ++k) {
        if (runner.cancellation()) runner.cancellation()->check();
        const std::filesystem::path& image = images[static_cast<std::size_t>(k)];
        if (FileFormat::fromFileName(image.filename().string()) == FileFormat::svg) {
            ImageEngine::drawSVGIntoPDF(image, *canvas);
        } else {
            const ImageEngine::Source source = ImageEngine::openSource(image);
            if (ImageEngine::isAnimated(image)) {
                throw ConversionFailure::invalid(displayText(image.filename().string()) +
                                                 " is animated; a PDF page would only show its first frame.");
            }
            const RouteOutcome outcome =
                ImageEngine::writePDF({image, source}, source->count(), *canvas, true, runner, ProgressScope::silent());
            for (const std::string& notice : outcome.notices) {
                if (std::find(notices.begin(), notices.end(), notice) == notices.end()) notices.push_back(notice);
            }
        }
        progress.report(static_cast<double>(k + 1) / (count + 1));
    }
    const ConversionFailure unsaved = ConversionFailure::engine("Unable to save the PDF.");
    try {
        canvas->finish();
    } catch (const ConversionFailure& failure) {
        // A write error of the file system tells more than the general one.
        if (failure.kind() == ConversionFailure::Kind::engine) throw unsaved;
        throw;
    }
    checkWritten(output, static_cast<std::size_t>(canvas->pageCount()), unsaved);
    return notices;
}

}  // namespace tamarindle
