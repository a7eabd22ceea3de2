#pragma once

#include "platform/image/Bitmap.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamarindle::image {

// How libwebp encodes: lossy at `quality` (0...1; 100 times that, rounded,
// on libwebp's scale) with method 4, or lossless with method 6 at quality
// 100.
struct WebpEncoding {
    double quality = 0.82;
    bool lossless = false;
    // Told the fraction done (0...1) as the encoder advances; returning false
    // stops the encode, which then throws ImageWriteError.
    std::function<bool(double)> progress;
};

// A chunk of a WebP container besides the image: its four-character
// identifier ("ICCP", "EXIF", "XMP ") and its payload.
struct WebpChunk {
    std::string fourcc;
    std::string payload;
};

// The bytes of a WebP file holding one 8-bit RGB image (its alpha in any
// layout), followed by the chunks, in order. The pixels are stored as they
// are; an ICC profile goes in only as one of the chunks. Throws
// ImageWriteError (or std::bad_alloc).
std::vector<std::uint8_t> encodeWebp(const Bitmap& image, const WebpEncoding& encoding,
                                     std::span<const WebpChunk> chunks = {});

// The bytes of an animated WebP of 8-bit RGB frames of one size, each shown
// for its delay in seconds (whole milliseconds, at least 1) and kept as a
// whole frame of its own, played loopCount times (0: endlessly; at most
// 65,535). Lossy only. Throws ImageWriteError (or std::bad_alloc).
std::vector<std::uint8_t> encodeWebpAnimation(std::span<const Bitmap> frames, std::span<const double> delays,
                                              std::int64_t loopCount, const WebpEncoding& encoding);

// The WebP file `webp` with every chunk whose identifier `remove` names taken
// out, then each of `set` set in place of any of its identifier; the image
// data is copied as it is. Throws ImageWriteError when the bytes are no WebP
// file libwebp's mux reads (or std::bad_alloc).
std::vector<std::uint8_t> editWebpChunks(std::span<const std::uint8_t> webp, std::span<const std::string_view> remove,
                                         std::span<const WebpChunk> set);

}  // namespace tamarindle::image
