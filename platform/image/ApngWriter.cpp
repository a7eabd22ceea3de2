// Animated PNG, written here: Debian's libpng has no APNG support. Every
// frame covers the whole canvas (blend source, dispose none), so a reader
// needs no compositing; its delay is stored as the 16-bit fraction nearest
// to it; the colour profile is the first frame's. Rows are filtered and
// deflated the way the PNG writer does it.
#include "core/OutputFile.h"
#include "core/sys/Deflate.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/PngRowFilter.h"
#include "platform/image/StoredRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace tamarindle::image {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int deflateLevel = 2;
// Image data goes out in chunks of at most this many bytes.
constexpr std::size_t maxChunkData = 8u << 20;

void put32(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// The file's chunks, written through an OutputFile: a file-system failure
// throws its POSIX failure when the file is closed, or at once when a write
// fails.
class ChunkFile {
public:
    explicit ChunkFile(const std::filesystem::path& path) : file_(path) { write(signature, sizeof signature); }

    void chunk(std::string_view type, std::span<const std::uint8_t> data) {
        Bytes header;
        put32(header, static_cast<std::uint32_t>(data.size()));
        header.insert(header.end(), type.begin(), type.end());
        std::uint32_t crc = cc_crc32(0, header.data() + 4, 4);
        crc = cc_crc32(crc, data.data(), static_cast<std::uint32_t>(data.size()));
        Bytes trailer;
        put32(trailer, crc);
        write(header.data(), header.size());
        write(data.data(), data.size());
        write(trailer.data(), trailer.size());
    }

    void close() { file_.finish(); }

private:
    void write(const void* data, std::size_t size) {
        if (!file_.write(data, size)) file_.finish();
    }

    OutputFile file_;
};

Bytes zlibCompressed(std::span<const std::uint8_t> data) {
    std::size_t size = cc_compress_bound(data.size());
    Bytes out(size);
    if (cc_compress(data.data(), data.size(), out.data(), &size, deflateLevel) != 0)
        throw ImageWriteError("cannot compress the image data");
    out.resize(size);
    return out;
}

// The layout every frame is stored in: grey only when all frames are grey,
// alpha when any frame has it, 16 bits when any frame is deeper than 8.
StoredLayout commonLayout(std::span<const Bitmap> frames) {
    StoredLayout layout;
    layout.model = ColorModel::grey;
    for (const Bitmap& frame : frames) {
        const StoredLayout own = storedLayoutFor(frame, false, true, true, false);
        if (own.model != ColorModel::grey) layout.model = ColorModel::rgb;
        layout.alpha = layout.alpha || own.alpha;
        if (own.type == SampleType::uint16) layout.type = SampleType::uint16;
    }
    return layout;
}

// The frame's rows in PNG's byte order, filtered and deflated.
Bytes frameData(const Bitmap& frame, const StoredLayout& layout) {
    StoredRows rows(frame, layout);
    const std::size_t rowBytes = rows.rowBytes();
    Bytes pixels(rowBytes * frame.height());
    for (std::uint32_t y = 0; y < frame.height(); ++y) {
        std::uint8_t* out = pixels.data() + rowBytes * y;
        std::memcpy(out, rows.row(y), rowBytes);
        if (layout.type == SampleType::uint16)
            for (std::size_t i = 0; i + 1 < rowBytes; i += 2) std::swap(out[i], out[i + 1]);
    }
    const int bytesPerPixel = layout.components() * static_cast<int>(layout.bytesPerSample());
    return zlibCompressed(filterPngRows(pixels, frame.width(), frame.height(), bytesPerPixel, true));
}

// The fraction nearest to the delay whose numerator and denominator both
// fit in 16 bits (a continued-fraction search); never 0, which would mean
// "as fast as possible".
std::pair<std::uint16_t, std::uint16_t> delayFraction(double seconds) {
    constexpr double most = 65'535;
    if (!(seconds > 0)) return {1, 100};
    if (seconds >= most) return {65'535, 1};
    const double maxDenominator = std::min(most, std::floor(most / seconds));
    double p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double rest = seconds;
    for (int i = 0; i < 64; ++i) {
        const double a = std::floor(rest);
        const double q2 = q0 + a * q1;
        if (q2 > maxDenominator) break;
        const double p2 = p0 + a * p1;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        const double fraction = rest - a;
        if (fraction < 1e-9) break;
        rest = 1 / fraction;
    }
    // The last convergent, or the best fraction between it and the previous
    // one that still fits.
    const double k = std::floor((maxDenominator - q0) / q1);
    const double pk = p0 + k * p1;
    const double qk = q0 + k * q1;
    if (std::abs(pk / qk - seconds) < std::abs(p1 / q1 - seconds)) {
        p1 = pk;
        q1 = qk;
    }
    if (p1 < 1) return {1, 65'535};
    return {static_cast<std::uint16_t>(p1), static_cast<std::uint16_t>(q1)};
}

}  // namespace

void writeApng(std::span<const Bitmap> frames, std::span<const double> delays, std::int64_t loopCount,
               const std::filesystem::path& path) {
    frames = frames.first(std::min(frames.size(), delays.size()));
    if (frames.empty() || frames.size() > 0x7FFFFFFF) throw ImageWriteError("an animation needs frames");
    const std::uint32_t width = frames[0].width();
    const std::uint32_t height = frames[0].height();
    for (const Bitmap& frame : frames) {
        if (frame.empty() || frame.width() != width || frame.height() != height)
            throw ImageWriteError("the frames of an animation differ in size");
    }
    const StoredLayout layout = commonLayout(frames);

    ChunkFile file(path);
    Bytes header;
    put32(header, width);
    put32(header, height);
    header.push_back(layout.type == SampleType::uint16 ? 16 : 8);
    const bool grey = layout.model == ColorModel::grey;
    header.push_back(grey ? (layout.alpha ? 4 : 0) : (layout.alpha ? 6 : 2));
    header.insert(header.end(), {0, 0, 0});
    file.chunk("IHDR", header);
    const StoredRows firstRows(frames[0], layout);
    if (const std::vector<std::uint8_t>& icc = firstRows.iccProfile(); !icc.empty()) {
        constexpr std::string_view name{"ICC Profile\0\0", 13};  // the name, its terminator, method 0
        Bytes profile(name.begin(), name.end());
        const Bytes compressed = zlibCompressed(icc);
        profile.insert(profile.end(), compressed.begin(), compressed.end());
        file.chunk("iCCP", profile);
    }
    Bytes control;
    put32(control, static_cast<std::uint32_t>(frames.size()));
    put32(control, static_cast<std::uint32_t>(std::clamp<std::int64_t>(loopCount, 0, 0x7FFFFFFF)));
    file.chunk("acTL", control);

    std::uint32_t sequence = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto [numerator, denominator] = delayFraction(delays[i]);
        Bytes frameControl;
        put32(frameControl, sequence++);
        put32(frameControl, width);
        put32(frameControl, height);
        put32(frameControl, 0);
        put32(frameControl, 0);
        put16(frameControl, numerator);
        put16(frameControl, denominator);
        frameControl.push_back(0);  // dispose none
        frameControl.push_back(0);  // blend source
        file.chunk("fcTL", frameControl);

        const Bytes data = frameData(frames[i], layout);
        for (std::size_t offset = 0; offset < data.size(); offset += maxChunkData) {
            const auto piece = std::span(data).subspan(offset, std::min(maxChunkData, data.size() - offset));
            if (i == 0) {
                file.chunk("IDAT", piece);
                continue;
            }
            Bytes payload;
            payload.reserve(piece.size() + 4);
            put32(payload, sequence++);
            payload.insert(payload.end(), piece.begin(), piece.end());
            file.chunk("fdAT", payload);
        }
    }
    file.chunk("IEND", {});
    file.close();
}

}  // namespace tamarindle::image
