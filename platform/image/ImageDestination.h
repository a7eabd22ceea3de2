#pragma once

#include "platform/image/Bitmap.h"
#include "platform/image/ImageCodec.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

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
    // The same image file written into memory (a memory-backed file that
    // the writer opens by name) and returned as bytes. Throws as write().
    static std::vector<std::uint8_t> encode(const Bitmap& image, std::string_view type, const WriteSettings& settings);
};

}  // namespace tamarindle::image
