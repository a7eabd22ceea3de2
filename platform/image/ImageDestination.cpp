#include "platform/image/ImageDestination.h"

#include <string>

namespace tamarindle::image {

namespace {

const ImageCodec* writerFor(std::string_view type) {
    for (const ImageCodec& codec : imageCodecs())
        if (codec.write && codec.writerType == type) return &codec;
    return nullptr;
}

}  // namespace

bool ImageDestination::canWrite(std::string_view type) { return writerFor(type) != nullptr; }

void ImageDestination::write(const Bitmap& image, std::string_view type, const WriteSettings& settings,
                             const std::filesystem::path& path) {
    const ImageCodec* codec = writerFor(type);
    if (!codec) throw ImageWriteError("no writer for " + std::string(type));
    if (image.empty()) throw ImageWriteError("empty image");
    codec->write(image, settings, path);
}

}  // namespace tamarindle::image
