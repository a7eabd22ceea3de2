// Still images through the image destination, with the engine's messages.
#include "core/ConversionFailure.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/ImageWriterTables.h"
#include "platform/image/ImageDestination.h"

#include <algorithm>
#include <cctype>

namespace tamarindle {

namespace {

std::string upper(std::string_view format) {
    std::string s(format);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

}  // namespace

void ImageEngine::writeImage(const image::Bitmap& image, std::string_view format, const std::filesystem::path& output,
                             const image::WriteSettings& settings) {
    const std::optional<std::string_view> type = imageWriterType(format);
    if (!type || !image::ImageDestination::canWrite(*type))
        throw ConversionFailure::unavailable(upper(format) + " encoding is unavailable on this computer.");
    try {
        image::ImageDestination::write(image, *type, settings, output);
    } catch (const image::ImageWriteError&) {
        throw ConversionFailure::engine("The image could not be saved as " + upper(format) + ".");
    } catch (const std::bad_alloc&) {
        throw ConversionFailure::engine("The image could not be saved as " + upper(format) + ".");
    }
}

}  // namespace tamarindle
