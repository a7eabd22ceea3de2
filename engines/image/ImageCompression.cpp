// The compress tool for still images: a quality ladder for JPEG, HEIC and
// WebP, the PNG optimizer for PNG, one LZW pass for everything else; frames
// larger than the image limit are reduced first.
#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/WholeFile.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/ImageToolSupport.h"
#include "engines/image/PNGOptimizer.h"
#include "engines/image/QualityLadder.h"
#include "platform/image/PreviewResampler.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>

namespace tamarindle {

namespace {

namespace fs = std::filesystem;

// Makes a smaller file of a still image. compress first checks that the source opens and that its
// frames can be decoded, then works out whether a reduction is needed and picks a road by format.
// JPEG, HEIC and WebP are written at several qualities into work files, and fileSize measures the
// source for the target and each attempt for the choice. PNG is reduced if necessary and then
// recompressed from memory; other formats are written once. The reduction travels as a frame
// transform that ends in downscaleToLimit.
std::uint64_t fileSize(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        // errno is saved first, because building the path string may allocate and change it.
        const int error = errno;
        throw posixFailure(error, file.string());
    }
    return static_cast<std::uint64_t>(status.st_size);
}

// The reduction to the limit as a frame transform; none without a limit.
ImageEngine::ImageTransform reduction(std::optional<std::int64_t> limit) {
    if (!limit) return nullptr;
    // The limit is captured by value, as the transform outlives this call and its parameter.
    return [limit = *limit](image::Bitmap frame) { return ImageEngine::downscaleToLimit(std::move(frame), limit); };
}

// One rung of the ladder: the whole source at one quality into `file`.
RouteOutcome compressionAttempt(const fs::path& source, FileFormat format, const fs::path& file, double quality,
                                std::optional<std::int64_t> limit, const EngineRunner& runner) {
    const ImageEngine::SourceImage record{source, ImageEngine::openSource(source)};
    const std::size_t count = record.source->count();
    // A single frame that needs no reduction is offered to writeImage first, straight from the
    // source. An empty result means that road is closed, and the frame is written by one of the
    // ways below.
    if (count == 1 && !limit) {
        if (std::optional<RouteOutcome> kept = ImageEngine::writeImage(record, 0, format, file,
                                                                       ConversionSettings::standard(), quality, nullptr))
            return *kept;
    }
    // A single WebP frame has its own writer, asked here for lossy output; WebP sources with more
    // frames go on to writeFrames.
    if (count == 1 && format == FileFormat::webp)
        return writeWebPFrame(record, file, false, quality, reduction(limit), runner, ProgressScope::silent());
    FrameWriting writing;
    writing.quality = quality;
    writing.transform = reduction(limit);
    return writeFrames(record, format, file, writing, runner, ProgressScope::silent());
}

// Each quality is tried from the original source, so losses do not add up from rung to rung. Only
// the chosen file reaches the output.
RouteOutcome compressByQuality(const fs::path& source, FileFormat format, const fs::path& output, bool strong,
                               std::optional<std::int64_t> limit, const EngineRunner& runner,
                               const fs::path& workFolder) {
    // The target is a share of the source's size: a factor of 0.5 would aim a 2,000,000-byte
    // source at 1,000,000 bytes.
    const double target =
        (strong ? ImageEngine::strongTargetFactor : ImageEngine::balancedTargetFactor) * static_cast<double>(fileSize(source));
    const auto& qualities = strong ? ImageEngine::strongQualityLadder : ImageEngine::balancedQualityLadder;
    const std::optional<CompressionCandidate> best =
        runQualityLadder(qualities, target, runner.cancellation(), [&](double quality) {
            // Each attempt gets a file of its own, so that an earlier candidate is still there if
            // a later one turns out worse.
            const fs::path file = newWorkFile(workFolder, format.rawValue());
            RouteOutcome outcome = compressionAttempt(source, format, file, quality, limit, runner);
            return CompressionAttempt{file, fileSize(file), std::move(outcome)};
        });
    if (!best) throw ConversionFailure::engine("Image compression failed.");
    // Moved rather than encoded again, so the output is the very file that was measured. The other
    // attempts are left in the work folder.
    moveReplacing(best->file, output);
    return best->outcome;
}

// The optimizer works on bytes in memory: those of the source itself, or those of a reduced PNG
// written to the work folder first. The outcome has notices only from that reduction.
RouteOutcome compressPNG(const fs::path& source, const fs::path& output, bool strong,
                         std::optional<std::int64_t> limit, const EngineRunner& runner, const fs::path& workFolder,
                         const ProgressScope& progress) {
    std::string bytes = readWholeFile(source);
    RouteOutcome outcome;
    if (limit) {
        const fs::path reduced = newWorkFile(workFolder, "png");
        FrameWriting writing;
        writing.adaptColours = false;
        writing.transform = reduction(limit);
        outcome = writeFrames({source, ImageEngine::openSource(source)}, FileFormat::png, reduced, writing, runner,
                              progress);
        // The reduced file replaces the source's bytes, so it must be completely written before
        // this read.
        bytes = readWholeFile(reduced);
    }
    const PNGOptimizer::Bytes smaller = PNGOptimizer::recompress(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, strong, runner.cancellation());
    // O_EXCL makes the write fail if the output already exists, unlike the quality ladder, which
    // replaces it.
    writeWholeFile(output, {reinterpret_cast<const char*>(smaller.data()), smaller.size()},
                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return outcome;
}

}  // namespace

RouteOutcome ImageEngine::compress(const fs::path& source, FileFormat format, const fs::path& output, bool strong,
                                   std::int64_t imageLimit, const EngineRunner& runner, const fs::path& workFolder,
                                   const ProgressScope& progress) {
    // A damaged source fails before any attempt, and so does one larger than
    // any road decodes: the PNG optimizer would copy it as it is.
    const Source opened = openSource(source);
    for (std::size_t i = 0; i < opened->count(); ++i) requireDecodableSize(opened, i);
    std::optional<std::int64_t> limit;
    // Zero or a negative limit turns the reduction off, and an image exactly at the limit keeps
    // its size.
    if (imageLimit > 0 && pixelSize(source) > imageLimit) limit = imageLimit;
    switch (format) {
        case FileFormat::jpg:
        case FileFormat::heic:
        case FileFormat::webp: return compressByQuality(source, format, output, strong, limit, runner, workFolder);
        case FileFormat::png: return compressPNG(source, output, strong, limit, runner, workFolder, progress);
        default: break;
    }
    // The strong setting has no effect on this road.
    FrameWriting writing;
    writing.transform = reduction(limit);
    return writeFrames({source, openSource(source)}, format, output, writing, runner, progress);
}

// The longer side is brought to the limit and the other follows in proportion: 4000 by 3000 with a
// limit of 2000 gives 2000 by 1500.
image::Bitmap ImageEngine::downscaleToLimit(image::Bitmap image, std::int64_t limit) {
    const double scale =
        static_cast<double>(limit) / static_cast<double>(std::max(image.width(), image.height()));
    // Images are not enlarged. One that fits comes back unchanged, with its own depth and colour
    // space.
    if (scale >= 1.0) return image;
    // A very narrow image would otherwise lose a side: 10000 by 2 with a limit of 1000 gives a
    // height of 0.2, which rounds to 0 and is raised to 1.
    const double width = std::max(1.0, std::round(image.width() * scale));
    const double height = std::max(1.0, std::round(image.height() * scale));
    // Needed even after the reduction, since a generous limit can leave more pixels than are
    // allowed.
    if (width * height > maxPixels) throw ConversionFailure::invalid("The requested image is too large.");
    image::ColorSpace space = colorSpaceForDrawing(image);
    // The resampler produces RGBA, so a grey space cannot be its target and sRGB takes its place.
    if (space.model != image::ColorModel::rgb) space = image::ColorSpace::sRGB();
    image::Bitmap reduced;
    try {
        reduced = image::resampleToRGBA(image, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                        space, false);
    } catch (const std::bad_alloc&) {
        throw ImageEngine::tooLargeFailure();
    }
    // The PNG and HEIC writers would store an opaque alpha plane.
    if (image.alphaIsOpaque()) reduced.setAlphaMode(image::AlphaMode::skipLast);
    return reduced;
}

}  // namespace tamarindle
