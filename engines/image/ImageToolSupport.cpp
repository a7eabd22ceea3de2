/*
 * Carries decoded images into output files: one path writes a whole source frame by frame into a
 * single container, the other writes frame 0 as a still WebP. In writeFrames a frame is decoded,
 * transformed, adapted and added in that order, and the destination is finalized once, after the
 * last frame. Writer errors and exhausted memory while adding or finalizing become one engine
 * failure, while failures from decoding or a transform pass through unchanged.
 */
#include "engines/image/ImageToolSupport.h"

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/ProcessCancellation.h"
#include "core/Uuid.h"
#include "engines/image/ImageWriterTables.h"
#include "platform/image/ImageDestination.h"

#include <memory>
#include <new>
#include <string>
#include <system_error>

namespace tamarindle {

namespace fs = std::filesystem;

// A runner without a cancellation token passes the check, so such a job runs to its end.
void checkCancelled(const EngineRunner& runner) {
    if (runner.cancellation()) runner.cancellation()->check();
}

fs::path newWorkFile(const fs::path& folder, std::string_view extension) {
    return folder / (Uuid::random().text() + "." + std::string(extension));
}

void moveReplacing(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return;
    // Only a move between file systems earns the copy below. The source is removed last, because
    // copy_file throws on failure and the source must then still exist.
    if (ec != std::errc::cross_device_link) throw fs::filesystem_error("cannot move file", from, to, ec);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::remove(from);
}

RouteOutcome writeFrames(const ImageEngine::SourceImage& source, FileFormat format, const fs::path& output,
                         const FrameWriting& writing, const EngineRunner& runner, const ProgressScope& progress) {
    const std::size_t count = source.source->count();
    const std::optional<std::string_view> type = imageWriterType(format);
    const auto unavailable = [&] {
        return ConversionFailure::unavailable(format.displayName() + " encoding is unavailable on this computer.");
    };
    const auto notSaved = [&] {
        return ConversionFailure::engine("The image could not be saved as " + format.displayName() + ".");
    };
    // The type is tested first, so the dereference beside it never meets an empty optional.
    if (!type || !image::ImageDestination::canCreate(*type, count)) throw unavailable();
    std::unique_ptr<image::ImageDestination> destination;
    try {
        destination = std::make_unique<image::ImageDestination>(*type, count, output);
    } catch (const image::ImageWriteError&) {
        throw unavailable();
    }

    RouteOutcome outcome;
    for (std::size_t i = 0; i < count; ++i) {
        checkCancelled(runner);
        ImageEngine::noteGainMapLoss(i, source, outcome);
        image::Bitmap frame = ImageEngine::decodePreservingCMYK(source.source, i);
        if (writing.transform) frame = writing.transform(std::move(frame));
        // Judged after the transform, since a transform may return a frame of another colour
        // model. A CMYK frame bound for PNG is still adapted, one bound for TIFF is not.
        const bool keepsCMYK = frame.colorModel() == image::ColorModel::cmyk &&
                               (format == FileFormat::jpg || format == FileFormat::tiff);
        if (writing.adaptColours && !keepsCMYK) frame = ImageEngine::prepareForWriter(std::move(frame), format).image;
        const std::optional<image::ImageMetadata> metadata =
            ImageEngine::keptMetadata(source.source, i, writing.keepMetadata);
        image::WriteSettings settings;
        settings.quality = writing.quality;
        settings.resolution = ImageEngine::resolution(source.source, i);
        // Points into the local optional above, which outlives the add call of this iteration.
        settings.metadata = metadata ? &*metadata : nullptr;
        try {
            destination->add(frame, settings);
        } catch (const image::ImageWriteError&) {
            throw notSaved();
        } catch (const std::bad_alloc&) {
            throw notSaved();
        }
        // Four images report 0.25, 0.5, 0.75 and 1.0, the last one before finalize has run.
        progress.report(static_cast<double>(i + 1) / static_cast<double>(count));
    }
    try {
        destination->finalize();
    } catch (const image::ImageWriteError&) {
        throw notSaved();
    } catch (const std::bad_alloc&) {
        throw notSaved();
    }
    return outcome;
}

RouteOutcome writeWebPFrame(const ImageEngine::SourceImage& source, const fs::path& output, bool lossless,
                            double quality, const ImageEngine::ImageTransform& transform, const EngineRunner& runner,
                            const ProgressScope& progress) {
    RouteOutcome outcome;
    ImageEngine::noteGainMapLoss(0, source, outcome);
    // WebP has no CMYK form, so the CMYK-preserving decode of writeFrames is not used here.
    image::Bitmap frame = ImageEngine::decode(source.source, 0);
    if (transform) frame = transform(std::move(frame));
    frame = ImageEngine::prepareForWriter(std::move(frame), FileFormat::webp).image;
    const std::optional<image::ImageMetadata> metadata = ImageEngine::keptMetadata(source.source, 0, true);
    ImageEngine::encodeWebP(frame, output, lossless, metadata ? &*metadata : nullptr, runner, quality, progress);
    return outcome;
}

}  // namespace tamarindle
