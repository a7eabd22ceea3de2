/*
 * Renders each page of a PDF to an image file in the target format. A single page is written to
 * `output` itself, while several go into a new folder of that name. Each page is rendered,
 * prepared for the writer and written before the next begins, so only one page image is held at a
 * time.
 */
#include <sys/stat.h>

#include <cerrno>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/ProcessCancellation.h"
#include "core/ProgressScope.h"
#include "engines/document/DocumentEngine.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/ImageWriterTables.h"

namespace tamarindle {

RouteOutcome DocumentEngine::pdfToImages(const PdfDocument& document, FileFormat target,
                                         const std::filesystem::path& output, const ConversionSettings& settings,
                                         const EngineRunner& runner, const ProgressScope& progress) const {
    const int count = document.pageCount();
    // Without a page there would be nothing at `output` to commit.
    if (count <= 0) throw ConversionFailure::invalid("This PDF has no pages.");
    // Fails if anything already exists at `output`, so pages never mix with older files.
    if (count > 1 && ::mkdir(output.c_str(), 0777) != 0) {
        // errno is saved first, because building the path string may overwrite it.
        const int error = errno;
        throw posixFailure(error, output.string());
    }

    // The quality setting is used directly as an index, so its values must stay within both
    // tables.
    const auto quality = static_cast<std::size_t>(settings.quality);
    image::WriteSettings write;
    write.quality = target == FileFormat::jpg ? jpegQualityTable[quality] : lossyQualityTable[quality];

    for (int index = 0; index < count; ++index) {
        if (const auto& cancellation = runner.cancellation()) cancellation->check();
        const PdfPage page = document.page(index);
        const std::filesystem::path destination =
            count == 1 ? output : output / ImageEngine::frameFileName(index, count, target.rawValue());
        const double dotsPerInch = renderResolution(page);
        ImageEngine::PreparedImage prepared = ImageEngine::prepareForWriter(renderPage(page, dotsPerInch), target);
        // Set anew for each page, because the resolution is worked out per page.
        write.resolution = std::pair{dotsPerInch, dotsPerInch};
        ImageEngine::writeImage(prepared.image, target, destination, write);
        progress.report(static_cast<double>(index + 1) / count);
    }
    // The first field is true when `output` is a folder.
    return RouteOutcome{count > 1, {}};
}

}  // namespace tamarindle
