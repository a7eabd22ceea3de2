// WebP: encoded by libwebp in this process, stills and animations alike,
// with the colour profile and the metadata set as chunks through libwebp's
// mux, which also strips them again; chunks are listed by a scan of the RIFF
// container.
#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "core/ProgressScope.h"
#include "core/WholeFile.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/ImageToolSupport.h"
#include "platform/image/MetadataEncoding.h"
#include "platform/image/WebpWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

namespace tamarindle {

namespace {

namespace fs = std::filesystem;

// The chunks under their container identifiers ("icc" is "ICCP").
std::vector<image::WebpChunk> containerChunks(const std::vector<ImageEngine::WebPChunk>& chunks) {
    std::vector<image::WebpChunk> out;
    for (const ImageEngine::WebPChunk& chunk : chunks) {
        const char* fourcc = chunk.name == "icc"    ? "ICCP"
                             : chunk.name == "xmp"  ? "XMP "
                             : chunk.name == "exif" ? "EXIF"
                                                    : nullptr;
        if (!fourcc) throw std::invalid_argument("unknown WebP chunk name " + chunk.name);
        out.push_back({fourcc, chunk.bytes});
    }
    return out;
}

// The encoder's progress into the scope; it stops once the job is cancelled.
std::function<bool(double)> encoderProgress(const EngineRunner& runner, const ProgressScope& progress) {
    return [cancellation = runner.cancellation(), progress](double fraction) {
        progress.report(fraction);
        return !(cancellation && cancellation->isCancelled());
    };
}

// Why an encode failed: the job was cancelled, or the encoder failed.
ConversionFailure notEncoded(const EngineRunner& runner, const char* message) {
    if (runner.cancellation() && runner.cancellation()->isCancelled()) return ConversionFailure::cancelled();
    return ConversionFailure::engine(message);
}

// Creates the file with the bytes, every write and the close checked. A
// failure is the file's own POSIX error, and what was written of the file is
// removed first: a full disk leaves no truncated WebP behind.
void writeNewFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    const int error = writeWholeFileReportingError(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (error == 0) return;
    // EEXIST is the only failure that leaves someone else's file there.
    if (error != EEXIST) ::unlink(path.c_str());
    throw posixFailure(error, path.string());
}

std::vector<std::uint8_t> editChunks(const std::string& webp, std::span<const std::string_view> strip,
                                     std::span<const image::WebpChunk> set, const char* message) {
    try {
        return image::editWebpChunks({reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size()}, strip, set);
    } catch (const image::ImageWriteError&) {
        throw ConversionFailure::engine(message);
    } catch (const std::bad_alloc&) {
        throw ConversionFailure::engine(message);
    }
}

std::uint32_t readLE32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Four identifier bytes as text; bytes that are not UTF-8 become U+FFFD.
std::string identifierText(const unsigned char* p) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        if (p[i] < 0x80) out.push_back(static_cast<char>(p[i]));
        else out += "\xEF\xBF\xBD";
    }
    return out;
}

// One chunk of a RIFF/WebP file: its identifier, where its payload starts
// and the payload's size.
struct RiffChunk {
    std::string name;
    std::uint64_t payload;
    std::uint64_t size;
};

// Walks the chunks of a RIFF/WebP file without decoding it, at most 10,000,
// in file order. A file that cannot be opened or is no RIFF/WebP file has
// none; the walk stops quietly at a short read.
template <typename Visit>
void scanWebPChunks(const fs::path& file, Visit&& visit) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "rb"), std::fclose);
    if (!f) return;
    unsigned char header[12];
    if (std::fread(header, 1, 12, f.get()) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WEBP", 4) != 0)
        return;
    // 64-bit positions: a chunk size near 4 GB must not wrap the offset.
    std::uint64_t position = 12;
    for (int count = 0; count < 10'000; ++count) {
        if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
            fseeko(f.get(), static_cast<off_t>(position), SEEK_SET) != 0)
            break;
        unsigned char chunk[8];
        if (std::fread(chunk, 1, 8, f.get()) != 8) break;
        const std::uint64_t size = readLE32(chunk + 4);
        visit(RiffChunk{identifierText(chunk), position + 8, size});
        position += 8 + size + (size & 1);
    }
}

}  // namespace

void ImageEngine::encodeWebP(const image::Bitmap& image, const fs::path& output, bool lossless,
                             const image::ImageMetadata* metadata, const EngineRunner& runner, double quality,
                             const ProgressScope& progress) {
    if (image.width() > maxWebPSide || image.height() > maxWebPSide)
        throw ConversionFailure::invalid("WebP images can be at most 16,383 pixels wide and tall, but this image is " +
                                         formatInteger(image.width()) + " × " + formatInteger(image.height()) +
                                         ". Convert it to PNG, HEIC or TIFF instead.");
    std::vector<WebPChunk> chunks;
    // A grey or CMYK image is stored as RGB, for which its profile is wrong.
    if (image.colorModel() == image::ColorModel::rgb && !image.iccProfile().empty())
        chunks.push_back({"icc", std::string(image.iccProfile().begin(), image.iccProfile().end())});
    if (metadata) {
        if (std::string xmp = image::encodeCombinedXmp(*metadata); !xmp.empty()) chunks.push_back({"xmp", std::move(xmp)});
    }
    const image::WebpEncoding encoding{quality, lossless, encoderProgress(runner, progress)};
    std::vector<std::uint8_t> webp;
    try {
        webp = image::encodeWebp(image, encoding, containerChunks(chunks));
    } catch (const image::ImageWriteError&) {
        throw notEncoded(runner, "The image could not be saved as WEBP.");
    } catch (const std::bad_alloc&) {
        throw notEncoded(runner, "The image could not be saved as WEBP.");
    }
    writeNewFile(output, webp);
    // libwebp's own reports may stop short of 100 per cent.
    progress.report(1.0);
}

void ImageEngine::encodeAnimatedWebP(const Animation& animation, const fs::path& output, double quality,
                                     const EngineRunner& runner) {
    const image::WebpEncoding encoding{quality, false, encoderProgress(runner, ProgressScope::silent())};
    std::vector<std::uint8_t> webp;
    try {
        webp = image::encodeWebpAnimation(animation.frames, animation.delays, animation.loopCount, encoding);
    } catch (const image::ImageWriteError&) {
        throw notEncoded(runner, "The animation could not be saved.");
    } catch (const std::bad_alloc&) {
        throw notEncoded(runner, "The animation could not be saved.");
    }
    writeNewFile(output, webp);
}

void ImageEngine::embedWebPChunks(const std::vector<WebPChunk>& chunks, const fs::path& webp,
                                  const fs::path& workFolder) {
    if (chunks.empty()) return;
    const std::vector<std::uint8_t> muxed =
        editChunks(readWholeFile(webp), {}, containerChunks(chunks), "The image metadata could not be saved.");
    const fs::path next = newWorkFile(workFolder, "webp");
    writeNewFile(next, muxed);
    moveReplacing(next, webp);
}

void ImageEngine::embedWebPMetadata(const fs::path& source, const image::Bitmap& image, const fs::path& webp,
                                    bool preserveMetadata, const fs::path& workFolder) {
    std::vector<WebPChunk> chunks;
    if (!image.iccProfile().empty())
        chunks.push_back({"icc", std::string(image.iccProfile().begin(), image.iccProfile().end())});
    if (const Source opened = image::ImageSource::open(source)) {
        if (const auto kept = keptMetadata(opened, 0, preserveMetadata)) {
            if (std::string xmp = image::encodeCombinedXmp(*kept); !xmp.empty())
                chunks.push_back({"xmp", std::move(xmp)});
        }
    }
    embedWebPChunks(chunks, webp, workFolder);
}

std::vector<std::string> ImageEngine::webpChunkNames(const fs::path& file) {
    std::vector<std::string> names;
    scanWebPChunks(file, [&](const RiffChunk& chunk) { names.push_back(chunk.name); });
    return names;
}

std::string ImageEngine::orientationEXIF(int orientation) {
    const auto v = static_cast<char>(static_cast<unsigned char>(std::clamp(orientation, 0, 255)));
    std::string block("\x4D\x4D\x00\x2A\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01", 18);
    block.push_back('\0');
    block.push_back(v);
    block.append(6, '\0');
    return block;
}

void ImageEngine::removeWebPMetadata(const fs::path& source, int orientation, const fs::path& output) {
    const std::vector<std::string> names = webpChunkNames(source);
    const auto has = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    std::vector<std::string_view> strip;
    if (has("EXIF")) strip.push_back("EXIF");
    if (has("XMP ")) strip.push_back("XMP ");
    std::vector<WebPChunk> set;
    if (orientation != 1) set.push_back({"exif", orientationEXIF(orientation)});
    if (strip.empty() && set.empty()) {
        fs::copy_file(source, output);
        return;
    }
    writeNewFile(output, editChunks(readWholeFile(source), strip, containerChunks(set),
                                    "The image metadata could not be removed."));
}

}  // namespace tamarindle
