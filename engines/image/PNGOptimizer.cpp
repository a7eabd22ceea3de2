/*
 * Shrinks PNG files and strips their metadata by working on the chunk list. Parsing checks the
 * signature, bounds and checksums and yields chunks that keep their original bytes, so whatever is
 * not rewritten is copied verbatim. Recompression joins and inflates the image data, undoes the
 * row filters, then tries filtering and deflating again at rising levels of colour rounding until
 * a size target is met. Files whose pixel layout it does not handle come back unchanged, and
 * cancellation is polled between the expensive steps.
 */
#include "engines/image/PNGOptimizer.h"

#include "core/ConversionFailure.h"
#include "core/ProcessCancellation.h"
#include "core/sys/Deflate.h"
#include "engines/image/ImageEngine.h"
#include "platform/image/Completeness.h"
#include "platform/image/PngRowFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <zlib.h>

namespace tamarindle {

namespace {

using Bytes = PNGOptimizer::Bytes;

// PNG stores its integers with the most significant byte first, whatever the byte order of the
// machine.
void appendUInt32(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// A name with non-ASCII bytes grows longer than four bytes and cannot be turned back into its
// type; copies therefore use the chunk's stored bytes.
std::string typeName(const std::uint8_t* p) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        if (p[i] < 0x80) out.push_back(static_cast<char>(p[i]));
        else out += "\xEF\xBF\xBD";
    }
    return out;
}

// The checksum covers the type and the payload but not the length field.
std::uint32_t crcOf(const std::uint8_t* type, std::span<const std::uint8_t> data) {
    std::uint32_t crc = cc_crc32(0, type, 4);
    return cc_crc32(crc, data.data(), static_cast<std::uint32_t>(data.size()));
}

void checkCancelled(const std::shared_ptr<ProcessCancellation>& cancellation) {
    if (cancellation && cancellation->isCancelled()) throw ConversionFailure::cancelled();
}

// The transparent colour of an 8-bit truecolour file (its tRNS chunk),
// when one of its pixels can have it.
std::optional<std::array<std::uint8_t, 3>> colourKey(const std::vector<PNGOptimizer::Chunk>& chunks) {
    for (const PNGOptimizer::Chunk& chunk : chunks) {
        if (chunk.name != "tRNS") continue;
        // Truecolour transparency is three 16-bit samples, hence exactly six bytes; another size
        // is treated as no key.
        if (chunk.payload.size() != 6) return std::nullopt;
        std::array<std::uint8_t, 3> key{};
        for (int c = 0; c < 3; ++c) {
            const unsigned value = unsigned{chunk.payload[2 * c]} << 8 | chunk.payload[2 * c + 1];
            // An 8-bit sample cannot exceed 255, so a larger key matches no pixel and needs no
            // protection.
            if (value > 255) return std::nullopt;
            key[c] = static_cast<std::uint8_t>(value);
        }
        return key;
    }
    return std::nullopt;
}

// Rounds each colour byte to the nearest multiple of 2 × level + 1, which moves it by at most the
// level. At level 1 the step is 3: 100 becomes 99 and 101 becomes 102. Longer runs of equal bytes
// then compress better.
Bytes posterize(const Bytes& pixels, int level, int bytesPerPixel,
                const std::optional<std::array<std::uint8_t, 3>>& key) {
    Bytes out(pixels.size());
    const int step = 2 * level + 1;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The alpha byte of each RGBA pixel stays exact.
        if (bytesPerPixel == 4 && i % 4 == 3) {
            out[i] = pixels[i];
            continue;
        }
        out[i] = static_cast<std::uint8_t>(std::min(255, (pixels[i] + level) / step * step));
    }
    if (!key) return out;
    // The transparent colour is the alpha of an RGB file: its pixels stay
    // exactly that colour, and no other pixel is rounded onto it.
    for (std::size_t i = 0; i + 3 <= pixels.size(); i += 3) {
        // With key (99, 99, 99) at level 1, pixel (100, 98, 99) would round onto the key and turn
        // transparent, so its original bytes are restored.
        const bool wasKey = std::equal(key->begin(), key->end(), pixels.begin() + static_cast<std::ptrdiff_t>(i));
        const bool isKey = std::equal(key->begin(), key->end(), out.begin() + static_cast<std::ptrdiff_t>(i));
        if (wasKey || isKey) std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(i), 3, out.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return out;
}

// The file as it is, or, when it was cut after its image data, its chunks
// with the end chunk that parseChunks put back.
Bytes wholeFile(std::span<const std::uint8_t> data, const std::vector<PNGOptimizer::Chunk>& chunks) {
    std::size_t length = std::size(PNGOptimizer::signature);
    for (const PNGOptimizer::Chunk& chunk : chunks) length += chunk.bytes.size();
    // Relies on parseChunks, which never returns an empty list.
    const Bytes& end = chunks.back().bytes;
    // Length alone does not prove that the end chunk came from the file, because leftover bytes of
    // a cut chunk can be as long as the one put back. Its bytes must also stand at their expected
    // place. Bytes after a real end chunk stay in the copy.
    if (length <= data.size() &&
        std::equal(end.begin(), end.end(), data.begin() + static_cast<std::ptrdiff_t>(length - end.size())))
        return Bytes(data.begin(), data.end());
    Bytes out(std::begin(PNGOptimizer::signature), std::end(PNGOptimizer::signature));
    for (const PNGOptimizer::Chunk& chunk : chunks) out.insert(out.end(), chunk.bytes.begin(), chunk.bytes.end());
    return out;
}

}  // namespace

// The caller guarantees that four bytes are available from the offset; nothing is checked here.
std::uint32_t PNGOptimizer::readUInt32(std::span<const std::uint8_t> d, std::size_t o) {
    return std::uint32_t{d[o]} << 24 | std::uint32_t{d[o + 1]} << 16 | std::uint32_t{d[o + 2]} << 8 | d[o + 3];
}

std::vector<PNGOptimizer::Chunk> PNGOptimizer::parseChunks(std::span<const std::uint8_t> data) {
    if (data.size() < 8 || std::memcmp(data.data(), signature, 8) != 0)
        throw ConversionFailure::invalid("Invalid PNG signature.");
    std::vector<Chunk> chunks;
    std::size_t offset = 8;
    const char* cut = nullptr;
    while (offset < data.size()) {
        // Twelve bytes are the smallest chunk: four each for length, type and checksum, with an
        // empty payload.
        if (offset + 12 > data.size()) {
            cut = "Truncated PNG chunk.";
            break;
        }
        const std::uint32_t length = readUInt32(data, offset);
        // Subtracting from the file size, which the test above keeps from going below zero, avoids
        // adding a length near 4 GB to the offset.
        if (data.size() - offset - 12 < length) {
            cut = "PNG chunk exceeds file bounds.";
            break;
        }
        const std::uint8_t* type = data.data() + offset + 4;
        const auto payload = data.subspan(offset + 8, length);
        // A chunk that is fully present but has a wrong checksum fails at once; it is not handled
        // as a cut file.
        if (crcOf(type, payload) != readUInt32(data, offset + 8 + length))
            throw ConversionFailure::invalid("PNG chunk checksum is invalid.");
        Chunk chunk;
        chunk.name = typeName(type);
        chunk.bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(offset),
                           data.begin() + static_cast<std::ptrdiff_t>(offset + 12 + length));
        chunk.payload.assign(payload.begin(), payload.end());
        offset += std::size_t{length} + 12;
        const bool end = chunk.name == "IEND";
        chunks.push_back(std::move(chunk));
        // Whatever follows the end chunk is not parsed.
        if (end) break;
    }
    // A picture cut short only after its data, as every road reads it: what
    // was cut goes, and the end chunk is put back.
    if ((chunks.empty() || chunks.back().name != "IEND") && image::isCompletePNG(data)) {
        Chunk end;
        end.name = "IEND";
        end.bytes = writeChunk("IEND", {});
        chunks.push_back(std::move(end));
    }
    // The remembered cut is an error only when no end chunk could be put back.
    if (cut && (chunks.empty() || chunks.back().name != "IEND")) throw ConversionFailure::invalid(cut);
    if (chunks.empty() || chunks.front().name != "IHDR" || chunks.back().name != "IEND")
        throw ConversionFailure::invalid("PNG header or end marker missing.");
    return chunks;
}

// The name must be the four type characters, as its length is not checked. The recorded payload
// size is 32 bits wide.
Bytes PNGOptimizer::writeChunk(std::string_view name, std::span<const std::uint8_t> payload) {
    Bytes out;
    out.reserve(payload.size() + 12);
    appendUInt32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), payload.begin(), payload.end());
    std::uint32_t crc = cc_crc32(0, name.data(), static_cast<std::uint32_t>(name.size()));
    crc = cc_crc32(crc, payload.data(), static_cast<std::uint32_t>(payload.size()));
    appendUInt32(out, crc);
    return out;
}

// Chunks that affect how the pixels look, such as colour profiles and transparency, are kept.
// Output is assembled from the parsed chunks, so bytes after the end chunk are dropped.
Bytes PNGOptimizer::stripMetadata(std::span<const std::uint8_t> data, int orientation) {
    const std::vector<Chunk> chunks = parseChunks(data);
    Bytes out(std::begin(signature), std::end(signature));
    for (const Chunk& chunk : chunks) {
        if (chunk.name == "tEXt" || chunk.name == "zTXt" || chunk.name == "iTXt" || chunk.name == "eXIf" ||
            chunk.name == "tIME")
            continue;
        out.insert(out.end(), chunk.bytes.begin(), chunk.bytes.end());
        // An old eXIf chunk is skipped above, so an orientation other than 1 needs a new one.
        // Placed straight after the header, it cannot split the run of image data chunks.
        if (chunk.name == "IHDR" && orientation != 1) {
            const std::string exif = ImageEngine::orientationEXIF(orientation);
            const Bytes written =
                writeChunk("eXIf", {reinterpret_cast<const std::uint8_t*>(exif.data()), exif.size()});
            out.insert(out.end(), written.begin(), written.end());
        }
    }
    return out;
}

Bytes PNGOptimizer::unfilter(std::span<const std::uint8_t> raw, std::uint32_t width, std::uint32_t height,
                             int bpp) {
    std::optional<Bytes> pixels = image::unfilterPngRows(raw, width, height, bpp);
    if (!pixels) throw ConversionFailure::invalid("Invalid PNG row filter.");
    return std::move(*pixels);
}

Bytes PNGOptimizer::filter(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, int bpp,
                           bool adaptive) {
    return image::filterPngRows(pixels, width, height, bpp, adaptive);
}

// All image data lands in one chunk at the position of the first IDAT; the later ones are dropped.
// The other chunks keep their order and checksums.
Bytes PNGOptimizer::rebuild(const std::vector<Chunk>& chunks, std::span<const std::uint8_t> imageData) {
    Bytes out(std::begin(signature), std::end(signature));
    bool wroteData = false;
    for (const Chunk& chunk : chunks) {
        if (chunk.name == "IDAT") {
            if (wroteData) continue;
            const Bytes written = writeChunk("IDAT", imageData);
            out.insert(out.end(), written.begin(), written.end());
            wroteData = true;
            continue;
        }
        out.insert(out.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
    return out;
}

// Looks for the least lossy result that meets the size target, and never returns more bytes than
// the input it compares with.
Bytes PNGOptimizer::recompress(std::span<const std::uint8_t> data, bool strong,
                               const std::shared_ptr<ProcessCancellation>& cancellation) {
    const std::vector<Chunk> chunks = parseChunks(data);
    const Bytes input = wholeFile(data, chunks);
    if (chunks.empty() || chunks.front().payload.size() != 13) throw ConversionFailure::invalid("Invalid PNG header.");
    // An animated PNG keeps its further frames outside IDAT, where this code would not reach them,
    // so it is returned as it is.
    for (const Chunk& chunk : chunks)
        if (chunk.name == "acTL") return input;
    const Bytes& header = chunks.front().payload;
    const int bitDepth = header[8];
    const int colorType = header[9];
    const int interlace = header[12];
    // The rounding treats each byte as one colour or alpha sample, which would be wrong for
    // palette indices or packed bits; interlaced files have a different row layout.
    if (bitDepth != 8 || (colorType != 2 && colorType != 6) || interlace != 0) return input;
    const std::uint32_t width = readUInt32(header, 0);
    const std::uint32_t height = readUInt32(header, 4);
    const int bpp = colorType == 6 ? 4 : 3;
    // RGBA pixels carry their own alpha, so only RGB files can have a key.
    const std::optional<std::array<std::uint8_t, 3>> key = colorType == 2 ? colourKey(chunks) : std::nullopt;
    // Multiplying as doubles avoids 32-bit overflow, and the test must come before the pixel
    // buffer is sized from these values.
    if (width < 1 || height < 1 || static_cast<double>(width) * static_cast<double>(height) > maxPixels)
        throw ConversionFailure::invalid("PNG dimensions exceed the supported memory bound.");

    Bytes joined;
    for (const Chunk& chunk : chunks)
        if (chunk.name == "IDAT") joined.insert(joined.end(), chunk.payload.begin(), chunk.payload.end());
    // Each row has one filter byte before its pixels: 100 × 50 RGB gives (300 + 1) × 50 = 15,050
    // bytes.
    const std::size_t expected = (std::size_t{width} * bpp + 1) * height;
    Bytes raw(expected);
    std::size_t produced = expected;
    if (cc_uncompress(joined.data(), joined.size(), raw.data(), &produced) != Z_OK || produced != expected)
        throw ConversionFailure::invalid("PNG pixel data is corrupt.");
    // Releases the compressed copy before more pixel-sized buffers are allocated; raw is dropped
    // the same way below.
    joined = Bytes();
    checkCancelled(cancellation);
    const Bytes pixels = unfilter(raw, width, height, bpp);
    raw = Bytes();

    const double size = static_cast<double>(input.size());
    // For a 100,000-byte input the target is 50,000 bytes when strong and 80,000 otherwise.
    const double target = strong ? size * 0.5 : size * 0.8;
    const int highest = strong ? 4 : 1;
    Bytes lossless = input;
    Bytes posterized = input;
    // Level 0 leaves the pixels exact, so rounding begins only if lossless recompression misses
    // the target.
    for (int level = 0; level <= highest; ++level) {
        checkCancelled(cancellation);
        const Bytes levelPixels = level == 0 ? Bytes() : posterize(pixels, level, bpp, key);
        const Bytes& source = level == 0 ? pixels : levelPixels;
        // Starting from the input means a candidate counts only when it is strictly smaller.
        Bytes best = input;
        // Neither filter mode always compresses better, so both are tried and the smaller file
        // wins.
        for (const bool adaptive : {false, true}) {
            checkCancelled(cancellation);
            const Bytes filtered = filter(source, width, height, bpp, adaptive);
            // Goes in as the buffer's capacity and comes back as the bytes used, to which the
            // buffer is then trimmed.
            std::size_t compressedSize = cc_compress_bound(filtered.size());
            Bytes compressed(compressedSize);
            if (cc_compress(filtered.data(), filtered.size(), compressed.data(), &compressedSize, 9) != Z_OK)
                throw ConversionFailure::engine("PNG compression failed.");
            compressed.resize(compressedSize);
            Bytes candidate = rebuild(chunks, compressed);
            if (candidate.size() < best.size()) best = std::move(candidate);
        }
        if (level == 0) lossless = best;
        else if (best.size() < posterized.size()) posterized = best;
        // Stops at the first level that suffices, which spares the picture any coarser rounding.
        if (static_cast<double>(best.size()) <= target) return best;
    }
    // No level met the target. Rounding is accepted only if it saves at least a fifth: from
    // 100,000 bytes, a rounded 70,000 beats a lossless 90,000, but a rounded 85,000 gives way to
    // it. Without strong, this point always yields the lossless result.
    if (size * 0.8 < static_cast<double>(posterized.size())) return lossless;
    return posterized.size() < lossless.size() ? posterized : lossless;
}

}  // namespace tamarindle
