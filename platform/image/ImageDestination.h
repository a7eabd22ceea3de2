#pragma once

#include "platform/image/Bitmap.h"
#include "platform/image/ImageCodec.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace tamarindle::image {

// Writes images through the codec table's writers, looked up by the type
// identifier they write (public.jpeg, public.png, public.heic, public.tiff):
// one image into a file or into memory, an animation, or, as an object, a
// file of several images added one by one. Every image is written with
// orientation 1. The writers throw ImageWriteError when the type has no
// such writer or the writer fails, and the POSIX failure for the path
// (posixFailure: no space, read-only disk, no permission...) when the file
// system refuses the file; a partly written file may be left behind for the
// caller to discard.
class ImageDestination {
public:
    // Whether some codec writes this type.
    static bool canWrite(std::string_view type);
    static void write(const Bitmap& image, std::string_view type, const WriteSettings& settings,
                      const std::filesystem::path& path);

    // Whether some codec writes this type into memory.
    static bool canEncode(std::string_view type);
    // The bytes of a file of the type holding the image.
    static std::vector<std::uint8_t> encode(const Bitmap& image, std::string_view type, const WriteSettings& settings);

    // Whether some codec writes animations of this type.
    static bool canWriteAnimation(std::string_view type);
    // Frames of one size, a delay in seconds for each (frames past the last
    // delay are left out), played loopCount times (0: endlessly).
    static void writeAnimation(std::span<const Bitmap> frames, std::span<const double> delays, std::int64_t loopCount,
                               std::string_view type, const std::filesystem::path& path);

    // Whether some codec writes several images into one file of this type.
    static bool canWriteMany(std::string_view type);
    // Whether a destination of the type can be made for `count` images: for
    // one image any writer of the type serves.
    static bool canCreate(std::string_view type, std::size_t count);
    // A new file at the path for `count` images of the type (see canCreate).
    ImageDestination(std::string_view type, std::size_t count, const std::filesystem::path& path);
    ~ImageDestination();
    ImageDestination(const ImageDestination&) = delete;
    ImageDestination& operator=(const ImageDestination&) = delete;
    // Adds the next image, at its own size.
    void add(const Bitmap& image, const WriteSettings& settings);
    // Completes the file; fails unless exactly `count` images were added.
    void finalize();

private:
    std::unique_ptr<MultiImageWriter> writer_;
};

}  // namespace tamarindle::image
