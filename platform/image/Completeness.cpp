#include "platform/image/Completeness.h"

#include "platform/image/ByteReader.h"
#include "platform/image/JpegMarkers.h"

#include <cstddef>
#include <cstdlib>

namespace tamarindle::image {

bool isCompletePNG(std::span<const std::uint8_t> d) {
    if (d.size() < 8) return false;
    std::size_t offset = 8;
    while (true) {
        if (d.size() - offset < 12) return false;
        const std::uint32_t length = readBE32(d.data() + offset);
        if (d.size() - offset - 12 < length) return false;
        if (d[offset + 4] == 'I' && d[offset + 5] == 'E' && d[offset + 6] == 'N' && d[offset + 7] == 'D') return true;
        offset += std::size_t{length} + 12;
    }
}

bool isCompleteJPEG(std::span<const std::uint8_t> d) {
    return walkJpegMarkers(d, [](const JpegPiece&) {});
}

bool isCompleteBMP(std::span<const std::uint8_t> d) {
    if (d.size() < 34) return false;
    const std::uint8_t* b = d.data();
    if (readLE32(b + 14) < 40) return true;
    const std::uint32_t compression = readLE32(b + 30);
    if (compression != 0 && compression != 3 && compression != 6) return true;
    const std::int32_t width = static_cast<std::int32_t>(readLE32(b + 18));
    const std::int32_t height = static_cast<std::int32_t>(readLE32(b + 22));
    const std::uint16_t bitsPerPixel = readLE16(b + 28);
    if (width < 1 || height == 0 || bitsPerPixel < 1) return true;
    // Crafted headers can overflow even 64 bits here; an overflowing size
    // cannot be present, so the file counts as incomplete.
    std::uint64_t bits = 0;
    std::uint64_t rowBytes = 0;
    std::uint64_t pixelBytes = 0;
    std::uint64_t needed = 0;
    const std::uint64_t absHeight = height < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(std::int64_t{height})
                                               : static_cast<std::uint64_t>(height);
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(width), std::uint64_t{bitsPerPixel}, &bits)) return false;
    if (__builtin_add_overflow(bits, std::uint64_t{31}, &bits)) return false;
    rowBytes = bits / 32 * 4;
    if (__builtin_mul_overflow(rowBytes, absHeight, &pixelBytes)) return false;
    if (__builtin_add_overflow(pixelBytes, std::uint64_t{readLE32(b + 10)}, &needed)) return false;
    return d.size() >= needed;
}

}  // namespace tamarindle::image
