#include "platform/image/Completeness.h"

#include "platform/image/ByteReader.h"
#include "platform/image/JpegMarkers.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace tamarindle::image {

namespace {

// The bytes of a GIF in memory, as the walk reads them.
class SpanBytes {
public:
    explicit SpanBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // The next byte; none at the end.
    std::optional<std::uint8_t> next() {
        if (at_ >= bytes_.size()) return std::nullopt;
        return bytes_[at_++];
    }
    // Passes over `count` bytes; false when the data end first.
    bool skip(std::size_t count) {
        if (count > bytes_.size() - at_) return false;
        at_ += count;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// The bytes of a GIF file, read through the stream's buffer.
class StreamBytes {
public:
    explicit StreamBytes(std::istream& in) : in_(in) {}
    std::optional<std::uint8_t> next() {
        const auto c = in_.get();
        if (c == std::istream::traits_type::eof()) return std::nullopt;
        return static_cast<std::uint8_t>(c);
    }
    bool skip(std::size_t count) {
        in_.ignore(static_cast<std::streamsize>(count));
        return in_.gcount() == static_cast<std::streamsize>(count);
    }

private:
    std::istream& in_;
};

std::size_t gifColourTableSize(std::uint8_t packed) {
    return (packed & 0x80) ? 3 * (std::size_t{1} << ((packed & 7) + 1)) : 0;
}

// Every step reads at least one byte, so the walk ends within the file's
// length. False when a frame's or an extension's data end early, or a block
// of a kind GIF does not have stands between them.
template <class Bytes>
bool walkGIF(Bytes& in) {
    const auto read = [&](std::uint8_t* out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto byte = in.next();
            if (!byte) return false;
            out[i] = *byte;
        }
        return true;
    };
    // The size-prefixed sub-blocks up to and including their terminator.
    const auto subBlocks = [&] {
        for (;;) {
            const auto size = in.next();
            if (!size) return false;
            if (*size == 0) return true;
            if (!in.skip(*size)) return false;
        }
    };
    std::uint8_t header[13];
    if (!read(header, sizeof header) || std::memcmp(header, "GIF8", 4) != 0) return false;
    if (!in.skip(gifColourTableSize(header[10]))) return false;
    for (;;) {
        // A file that ends, or holds stray zeros, where the next block or the
        // trailer should start has every frame it holds whole: other readers
        // show them all.
        const auto block = in.next();
        if (!block || *block == 0x3B) return true;
        if (*block == 0x00) continue;
        if (*block == 0x21) {
            if (!in.next() || !subBlocks()) return false;
        } else if (*block == 0x2C) {
            // Position, size and flags; the local colour table; the LZW
            // code size, then the image data.
            std::uint8_t descriptor[9];
            if (!read(descriptor, sizeof descriptor) || !in.skip(gifColourTableSize(descriptor[8])) || !in.next() ||
                !subBlocks())
                return false;
        } else {
            return false;
        }
    }
}

}  // namespace

bool isCompletePNG(std::span<const std::uint8_t> d) {
    if (d.size() < 8) return false;
    std::size_t offset = 8;
    bool animated = false;
    while (d.size() - offset >= 12) {
        const std::uint32_t length = readBE32(d.data() + offset);
        if (d.size() - offset - 12 < length) break;
        const std::uint32_t type = readBE32(d.data() + offset + 4);
        if (type == fourcc("IEND")) return true;
        if (type == fourcc("acTL")) animated = true;
        offset += std::size_t{length} + 12;
    }
    // Cut short: an animation's later frames may be what is missing; a
    // still picture is whole when its data's stream ended before the cut.
    return !animated && pngImageData(d) == PngImageData::ended;
}

PngImageData pngImageData(std::span<const std::uint8_t> d) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return PngImageData::damaged;
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    std::uint8_t scratch[16384];
    std::size_t offset = 8;
    while (d.size() >= offset && d.size() - offset >= 12) {
        const std::uint32_t length = readBE32(d.data() + offset);
        if (d.size() - offset - 12 < length) break;
        const std::uint32_t type = readBE32(d.data() + offset + 4);
        if (type == fourcc("IEND")) break;
        if (type == fourcc("IDAT")) {
            z.next_in = const_cast<std::uint8_t*>(d.data() + offset + 8);
            z.avail_in = length;
            while (z.avail_in > 0) {
                z.next_out = scratch;
                z.avail_out = sizeof scratch;
                const int status = inflate(&z, Z_NO_FLUSH);
                if (status == Z_STREAM_END) return PngImageData::ended;
                if (status != Z_OK && status != Z_BUF_ERROR) return PngImageData::damaged;
                if (status == Z_BUF_ERROR && z.avail_out == sizeof scratch) break;
            }
        }
        offset += std::size_t{length} + 12;
    }
    return z.total_in > 0 ? PngImageData::endsEarly : PngImageData::damaged;
}

bool isCompleteJPEG(std::span<const std::uint8_t> d) {
    JpegPiece last;
    std::vector<std::uint8_t> frameComponents;
    std::vector<std::uint8_t> scannedComponents;
    const bool ended = walkJpegMarkers(d, [&](const JpegPiece& piece) {
        last = piece;
        const std::uint8_t m = piece.marker;
        const auto payload = piece.payload;
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC && payload.size() >= 6) {
            for (std::size_t i = 6; i < payload.size() && frameComponents.size() < payload[5]; i += 3)
                frameComponents.push_back(payload[i]);
        } else if (m == 0xDA && !payload.empty()) {
            for (std::size_t i = 1; i < payload.size() && i <= 2 * std::size_t{payload[0]}; i += 2)
                scannedComponents.push_back(payload[i]);
        }
    });
    if (ended) return true;
    if (last.marker != 0 || last.bytes.data() + last.bytes.size() != d.data() + d.size()) return false;
    for (const std::uint8_t component : frameComponents)
        if (std::find(scannedComponents.begin(), scannedComponents.end(), component) == scannedComponents.end())
            return false;
    return decodesWholeJPEG(d);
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

bool isCompleteGIF(std::span<const std::uint8_t> d) {
    SpanBytes bytes(d);
    return walkGIF(bytes);
}

bool isCompleteGIFFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    StreamBytes bytes(in);
    return walkGIF(bytes);
}

}  // namespace tamarindle::image
