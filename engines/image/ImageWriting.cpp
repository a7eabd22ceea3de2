// Still images through the image destination, with the engine's messages,
// and the writer that would keep an HDR gain map.
#include "core/ConversionFailure.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/ImageWriterTables.h"
#include "platform/image/ImageDestination.h"

#include <new>

namespace tamarindle {

void ImageEngine::writeImage(const image::Bitmap& image, FileFormat format, const std::filesystem::path& output,
                             const image::WriteSettings& settings) {
    const std::optional<std::string_view> type = imageWriterType(format);
    if (!type || !image::ImageDestination::canWrite(*type))
        throw ConversionFailure::unavailable(format.displayName() + " encoding is unavailable on this computer.");
    try {
        image::ImageDestination::write(image, *type, settings, output);
    } catch (const image::ImageWriteError&) {
        throw ConversionFailure::engine("The image could not be saved as " + format.displayName() + ".");
    } catch (const std::bad_alloc&) {
        throw ConversionFailure::engine("The image could not be saved as " + format.displayName() + ".");
    }
}

std::optional<RouteOutcome> ImageEngine::writeImage(const SourceImage&, std::size_t, FileFormat,
                                                    const std::filesystem::path&, const ConversionSettings&,
                                                    std::optional<double>, const ImageTransform&) {
    // No Debian library writes an ISO gain map (libheif 1.15 and libjpeg
    // know none), so every frame takes the standard-dynamic-range path.
    return std::nullopt;
}

}  // namespace tamarindle
