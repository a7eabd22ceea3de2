// The remove-metadata tool: each format by its least destructive road. A
// JPEG's compressed data and a PNG's or WebP's chunks are copied as they
// are; what cannot be copied that way is decoded and encoded again.
#include "core/ConversionFailure.h"
#include "core/RemoveItemQuietly.h"
#include "core/WholeFile.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/ImageToolSupport.h"
#include "engines/image/PNGOptimizer.h"
#include "platform/image/JpegMarkers.h"

#include <fcntl.h>

#include <string>
#include <vector>

namespace tamarindle {

namespace {

namespace fs = std::filesystem;

const char* const notRemoved = "The image metadata could not be removed.";
// With O_CREAT, O_EXCL makes the open fail when something already stands at the path, so a copy
// never overwrites an existing file.
constexpr int newFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;

// The JPEG with an APP1 segment holding only the orientation, placed after
// SOI and, when the file has one there, its APP0 JFIF segment.
std::string withOrientation(const std::vector<std::uint8_t>& jpeg, int orientation) {
    // Offset 2 is just past the two-byte SOI marker, the earliest place a segment may start.
    std::size_t at = 2;
    // Eleven bytes are needed because the identifier test reads bytes 6 to 10. The segment length
    // counts its own two bytes but not the marker, hence the 4: a length of 00 10 is 16, and the
    // new segment goes in at offset 20.
    if (jpeg.size() >= 11 && jpeg[2] == 0xFF && jpeg[3] == 0xE0 &&
        std::string_view(reinterpret_cast<const char*>(&jpeg[6]), 5) == std::string_view("JFIF\0", 5))
        at = 4 + (std::size_t{jpeg[4]} << 8 | jpeg[5]);
    // The explicit length keeps the two NULs of the identifier; built from the bare literal, the
    // string would end after "Exif".
    const std::string payload = std::string("Exif\0\0", 6) + ImageEngine::orientationEXIF(orientation);
    // The length field counts itself, and is written high byte first: a payload of 40 bytes gives
    // 42, stored as 00 2A.
    const std::size_t length = payload.size() + 2;
    std::string out(reinterpret_cast<const char*>(jpeg.data()), at);
    out += {'\xFF', '\xE1', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
    out += payload;
    out.append(reinterpret_cast<const char*>(jpeg.data()) + at, jpeg.size() - at);
    return out;
}

// The fallback for whatever cannot be copied. A single image is first offered to writeImage; an
// empty result there, or any other image count, leads to writeFrames. Metadata is turned off
// separately for each path, since they take different settings.
RouteOutcome reencode(const fs::path& source, FileFormat format, const fs::path& output, const EngineRunner& runner,
                      const ProgressScope& progress) {
    const ImageEngine::SourceImage record{source, ImageEngine::openSource(source)};
    ConversionSettings settings = ConversionSettings::standard();
    settings.preserveMetadata = false;
    if (record.source->count() == 1) {
        if (std::optional<RouteOutcome> kept =
                ImageEngine::writeImage(record, 0, format, output, settings, ImageEngine::toolQuality, nullptr))
            return *kept;
    }
    FrameWriting writing;
    writing.quality = ImageEngine::toolQuality;
    writing.keepMetadata = false;
    return writeFrames(record, format, output, writing, runner, progress);
}

}  // namespace

// In the switch, a return means the output is finished, while a break hands the file to reencode.
// The orientation is read from the source before anything is stripped, because the copies must
// still be shown the same way up.
RouteOutcome ImageEngine::removeMetadata(const fs::path& source, FileFormat format, const fs::path& output,
                                         const EngineRunner& runner, const ProgressScope& progress) {
    const Source opened = openSource(source);
    // The copies below keep the data as it is: a size no other road takes
    // is refused here too.
    for (std::size_t i = 0; i < opened->count(); ++i) requireDecodableSize(opened, i);
    const int sourceOrientation = orientation(opened, 0);
    switch (format) {
        case FileFormat::jpg:
            // The lossless copy is used for a single image only; a JPEG file with several goes to
            // reencode.
            if (opened->count() != 1) break;
            if (removeJPEGMetadata(opened, sourceOrientation, output)) return {};
            // False means the copy was written but lost the gain map. It is deleted so that
            // reencode starts with no file at the output path.
            removeItemQuietly(output);
            break;
        case FileFormat::png: {
            const std::string bytes = readWholeFile(source);
            const PNGOptimizer::Bytes stripped = PNGOptimizer::stripMetadata(
                {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, sourceOrientation);
            writeWholeFile(output, {reinterpret_cast<const char*>(stripped.data()), stripped.size()}, newFileFlags,
                           0644);
            return {};
        }
        case FileFormat::webp:
            removeWebPMetadata(source, sourceOrientation, output);
            return {};
        default: break;
    }
    return reencode(source, format, output, runner, progress);
}

// Returns false only when the source has a gain map and the written copy does not; other failures
// are thrown. On false the output file exists, and the caller must remove it.
bool ImageEngine::removeJPEGMetadata(const Source& source, int orientation, const fs::path& output) {
    requireWholeJPEGData(source);
    const std::optional<std::vector<std::uint8_t>> stripped = image::jpegWithoutMetadata(source->bytes());
    if (!stripped) throw ConversionFailure::engine(notRemoved);
    // Orientation 1 is the upright default and needs no tag, so the stripped bytes are written as
    // they are.
    const std::string copy =
        orientation == 1 ? std::string(stripped->begin(), stripped->end()) : withOrientation(*stripped, orientation);
    writeWholeFile(output, copy, newFileFlags, 0644);
    // The copy is opened again from disk, which shows that it can still be read and lets its gain
    // map be compared with the source's.
    const Source written = image::ImageSource::open(output);
    if (!written) throw ConversionFailure::engine(notRemoved);
    return !hasGainMap(source, 0) || hasGainMap(written, 0);
}

// Looks at the source image only, not at what was written.
void ImageEngine::noteGainMapLoss(std::size_t index, const SourceImage& image, RouteOutcome& outcome) {
    if (hasGainMap(image.source, index)) outcome.addNotice(hdrEditNotice);
}

}  // namespace tamarindle
