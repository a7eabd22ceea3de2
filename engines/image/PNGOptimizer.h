#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamarindle {

class ProcessCancellation;

// Works on whole PNG files held in memory: splits them into checked chunks,
// strips their text, time and EXIF chunks while keeping the orientation, and
// re-encodes the image data of 8-bit truecolour files to make them smaller
// (losslessly first, then with a light posterization). Stateless; any thread.
class PNGOptimizer {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Chunk {
        std::string name;  // the type as UTF-8 (invalid bytes as U+FFFD)
        Bytes bytes;       // the whole chunk: length, type, data, CRC
        Bytes payload;     // the data alone
    };

    static constexpr std::uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    static constexpr double maxPixels = 150'000'000.0;

    // The chunks from the first to IEND; anything after IEND is ignored. A
    // file that image::isCompletePNG finds whole without its IEND, or with
    // it cut, gets one instead of what was cut. Fails with
    // ConversionFailure::invalid.
    static std::vector<Chunk> parseChunks(std::span<const std::uint8_t> data);
    static Bytes writeChunk(std::string_view name, std::span<const std::uint8_t> payload);
    // The file without its tEXt, zTXt, iTXt, eXIf and tIME chunks; with an
    // orientation other than 1, an orientation-only eXIf chunk right after
    // IHDR.
    static Bytes stripMetadata(std::span<const std::uint8_t> data, int orientation);
    // The input unchanged (one cut after its image data with its end chunk
    // put back), or a smaller re-encoding of it. Fails with
    // ConversionFailure::invalid, engine or cancelled.
    static Bytes recompress(std::span<const std::uint8_t> data, bool strong,
                            const std::shared_ptr<ProcessCancellation>& cancellation);

    static std::uint32_t readUInt32(std::span<const std::uint8_t> data, std::size_t offset);
    // Inflated image data to plain pixel rows (no filter bytes).
    static Bytes unfilter(std::span<const std::uint8_t> raw, std::uint32_t width, std::uint32_t height,
                          int bytesPerPixel);
    // Plain pixel rows to filtered image data: filter type 0 on every row, or
    // (adaptive) each row's cheapest type by the sum of absolute signed bytes.
    static Bytes filter(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                        int bytesPerPixel, bool adaptive);
    // The parsed chunks with the first IDAT replaced by one holding the whole
    // compressed data and every later IDAT dropped.
    static Bytes rebuild(const std::vector<Chunk>& chunks, std::span<const std::uint8_t> imageData);
};

}  // namespace tamarindle
