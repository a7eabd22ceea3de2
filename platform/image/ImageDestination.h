#pragma once

#include "platform/image/Bitmap.h"
#include "platform/image/ImageCodec.h"

#include <filesystem>
#include <string_view>

namespace tamarindle::image {

// Writes still images through the codec table's writers, looked up by the
// type identifier they write (public.jpeg, public.png, public.heic,
// public.tiff).
class ImageDestination {
public:
    // Whether some codec writes this type.
    static bool canWrite(std::string_view type);
    // Writes one image with orientation 1. Throws ImageWriteError when the
    // type has no writer or the writer fails; a partly written file may be
    // left behind for the caller to discard.
    static void write(const Bitmap& image, std::string_view type, const WriteSettings& settings,
                      const std::filesystem::path& path);
};

}  // namespace tamarindle::image
