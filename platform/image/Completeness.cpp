#include "platform/image/Completeness.h"

#include "platform/image/ByteReader.h"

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
    const std::size_t n = d.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    std::size_t p = 2;
    while (true) {
        if (p + 1 >= n || d[p] != 0xFF) return false;
        while (d[p + 1] == 0xFF) {
            ++p;
            if (p + 1 >= n) return false;
        }
        const std::uint8_t marker = d[p + 1];
        p += 2;
        if (marker == 0xD9) return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (p + 1 >= n) return false;
        const std::size_t length = readBE16(d.data() + p);
        if (length < 2) return false;
        const std::size_t end = p + length;
        if (end > n) return false;
        if (marker != 0xDA) {
            p = end;
            continue;
        }
        std::size_t i = end;
        while (true) {
            if (i + 1 >= n) return false;
            if (d[i] != 0xFF) {
                ++i;
                continue;
            }
            const std::uint8_t next = d[i + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                i += 2;
            } else if (next == 0xFF) {
                i += 1;
            } else {
                break;
            }
        }
        p = i;
    }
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
