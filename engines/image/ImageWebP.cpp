// WebP: encoded by ffmpeg's libwebp encoder from a temporary PNG, its ICC and
// XMP chunks set by webpmux, its chunks listed by a scan of the RIFF
// container. Every intermediate file gets a fresh UUID name in the work
// folder the caller owns.
#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/NumberFormat.h"
#include "core/ProgressScope.h"
#include "core/RemoveItemQuietly.h"
#include "core/WholeFile.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/ImageToolSupport.h"
#include "platform/image/ImageDestination.h"
#include "platform/image/MetadataEncoding.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

namespace tamarindle {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void throwFileError(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void writeBytes(const fs::path& path, std::string_view bytes) {
    writeWholeFile(path, bytes, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
                             const image::ImageMetadata* metadata, const EngineRunner& runner,
                             const fs::path& workFolder, double quality) {
    if (image.width() > maxWebPSide || image.height() > maxWebPSide)
        throw ConversionFailure::invalid("WebP images can be at most 16,383 pixels wide and tall, but this image is " +
                                         formatInteger(image.width()) + " × " + formatInteger(image.height()) +
                                         ". Convert it to PNG, HEIC or TIFF instead.");
    if (!image::ImageDestination::canWrite(image::imagetype::png))
        throw ConversionFailure::unavailable("PNG encoding is unavailable on this computer.");
    const fs::path png = newWorkFile(workFolder, "png");
    try {
        // ffmpeg reads a stored PNG faster than it reads a compressed one.
        image::WriteSettings transient;
        transient.transient = true;
        image::ImageDestination::write(image, image::imagetype::png, transient, png);
    } catch (const ConversionFailure&) {
        throw;
    } catch (const std::exception&) {
        throw ConversionFailure::engine("The image could not be prepared for WebP.");
    }
    std::vector<std::string> arguments{"-i", png.string(), "-frames:v", "1", "-c:v", "libwebp"};
    if (lossless) {
        arguments.insert(arguments.end(), {"-lossless", "1", "-compression_level", "6", "-quality", "100"});
    } else {
        arguments.insert(arguments.end(), {"-quality", formatInteger(static_cast<std::int64_t>(std::round(quality * 100.0)))});
    }
    arguments.push_back(output.string());
    try {
        runner.ffmpeg(arguments, workFolder, ProgressScope::silent(), 0);
    } catch (...) {
        removeItemQuietly(png);
        throw;
    }
    removeItemQuietly(png);

    std::vector<WebPChunk> chunks;
    if (!image.iccProfile().empty())
        chunks.push_back({"icc", std::string(image.iccProfile().begin(), image.iccProfile().end())});
    if (metadata) {
        if (std::string xmp = image::encodeCombinedXmp(*metadata); !xmp.empty()) chunks.push_back({"xmp", std::move(xmp)});
    }
    embedWebPChunks(chunks, output, runner, workFolder);
}

void ImageEngine::embedWebPChunks(const std::vector<WebPChunk>& chunks, const fs::path& webp,
                                  const EngineRunner& runner, const fs::path& workFolder) {
    for (const WebPChunk& chunk : chunks) {
        const fs::path chunkFile = newWorkFile(workFolder, chunk.name);
        const fs::path muxed = newWorkFile(workFolder, "webp");
        writeBytes(chunkFile, chunk.bytes);
        const fs::path webpmux = runner.executable("webpmux");
        runner.run(webpmux, {"-set", chunk.name, chunkFile.string(), webp.string(), "-o", muxed.string()}, workFolder);
        moveReplacing(muxed, webp);
        removeItemQuietly(chunkFile);
    }
}

void ImageEngine::embedWebPMetadata(const fs::path& source, const image::Bitmap& image, const fs::path& webp,
                                    bool preserveMetadata, const EngineRunner& runner, const fs::path& workFolder) {
    std::vector<WebPChunk> chunks;
    if (!image.iccProfile().empty())
        chunks.push_back({"icc", std::string(image.iccProfile().begin(), image.iccProfile().end())});
    if (const Source opened = image::ImageSource::open(source)) {
        if (const auto kept = keptMetadata(opened, 0, preserveMetadata)) {
            if (std::string xmp = image::encodeCombinedXmp(*kept); !xmp.empty())
                chunks.push_back({"xmp", std::move(xmp)});
        }
    }
    embedWebPChunks(chunks, webp, runner, workFolder);
}

std::vector<std::string> ImageEngine::webpChunkNames(const fs::path& file) {
    std::vector<std::string> names;
    scanWebPChunks(file, [&](const RiffChunk& chunk) { names.push_back(chunk.name); });
    return names;
}

bool ImageEngine::setWebPFrameDurations(const fs::path& webp, std::span<const double> delays) {
    std::vector<std::uint64_t> frames;
    scanWebPChunks(webp, [&](const RiffChunk& chunk) {
        if (chunk.name == "ANMF" && chunk.size >= 16) frames.push_back(chunk.payload);
    });
    if (frames.size() != delays.size()) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(webp.c_str(), "r+b"), std::fclose);
    if (!file) throwFileError("cannot open file", webp, errno);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // A frame's payload: its offset and size (4 × 3 bytes), then its
        // duration in milliseconds as 24 bits, little-endian.
        const auto milliseconds =
            static_cast<std::uint32_t>(std::clamp(std::round(delays[i] * 1000.0), 0.0, double{0xFFFFFF}));
        const unsigned char duration[3] = {static_cast<unsigned char>(milliseconds),
                                           static_cast<unsigned char>(milliseconds >> 8),
                                           static_cast<unsigned char>(milliseconds >> 16)};
        if (fseeko(file.get(), static_cast<off_t>(frames[i] + 12), SEEK_SET) != 0 ||
            std::fwrite(duration, 1, 3, file.get()) != 3)
            throwFileError("cannot write file", webp, errno);
    }
    if (std::fclose(file.release()) != 0) throwFileError("cannot write file", webp, errno);
    return true;
}

std::string ImageEngine::orientationEXIF(int orientation) {
    const auto v = static_cast<char>(static_cast<unsigned char>(std::clamp(orientation, 0, 255)));
    std::string block("\x4D\x4D\x00\x2A\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01", 18);
    block.push_back('\0');
    block.push_back(v);
    block.append(6, '\0');
    return block;
}

void ImageEngine::removeWebPMetadata(const fs::path& source, int orientation, const fs::path& output,
                                     const EngineRunner& runner, const fs::path& workFolder) {
    const fs::path webpmux = runner.executable("webpmux");
    const std::vector<std::string> names = webpChunkNames(source);
    fs::path current = source;
    const auto step = [&](std::vector<std::string> arguments) {
        const fs::path next = newWorkFile(workFolder, "webp");
        arguments.push_back(current.string());
        arguments.push_back("-o");
        arguments.push_back(next.string());
        runner.run(webpmux, arguments, workFolder);
        if (current != source) removeItemQuietly(current);
        current = next;
    };
    const auto has = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    if (has("EXIF")) step({"-strip", "exif"});
    if (has("XMP ")) step({"-strip", "xmp"});
    if (orientation != 1) {
        const fs::path exif = newWorkFile(workFolder, "exif");
        writeBytes(exif, orientationEXIF(orientation));
        step({"-set", "exif", exif.string()});
    }
    if (current == source) fs::copy_file(source, output);
    else moveReplacing(current, output);
}

}  // namespace tamarindle
