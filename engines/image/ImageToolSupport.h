#pragma once

// What the image engine's conversions and tools share inside the engine:
// work files, cancellation, and the frame-by-frame writer of a whole source.
#include "core/FileFormat.h"
#include "core/ProgressScope.h"
#include "core/RouteOutcome.h"
#include "engines/image/ImageEngine.h"

#include <filesystem>
#include <string_view>

namespace tamarindle {

class EngineRunner;

// Throws ConversionFailure::cancelled when the runner's token is cancelled.
void checkCancelled(const EngineRunner& runner);

// A new file name directly in the work folder: a fresh UUID, "." and the
// extension.
std::filesystem::path newWorkFile(const std::filesystem::path& folder, std::string_view extension);

// Moves a file over another one; across file systems by copying. Throws
// std::filesystem::filesystem_error.
void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// How writeFrames treats each frame.
struct FrameWriting {
    double quality = 1.0;
    bool keepMetadata = true;
    // Adapt each frame to the writer (an 8-bit CMYK frame stays CMYK for JPEG
    // and TIFF); otherwise it is written as decoded.
    bool adaptColours = true;
    // Applied to each decoded upright frame before it is adapted (a crop, a
    // reduction); may throw.
    ImageEngine::ImageTransform transform;
};

// Writes every image of the source, upright and in order, into one new file
// of the format, each with orientation 1, its resolution and, when kept, its
// metadata; reports (i + 1) / n after frame i. Returns the HDR notice for
// edits when a frame carries a gain map. Fails with unavailable ("HEIC
// encoding is unavailable on this computer.") when the format cannot hold
// that many images, engine ("The image could not be saved as HEIC.") when
// writing fails, cancelled, or the failures of decoding and adapting.
RouteOutcome writeFrames(const ImageEngine::SourceImage& source, FileFormat format,
                         const std::filesystem::path& output, const FrameWriting& writing, const EngineRunner& runner,
                         const ProgressScope& progress);

// Writes frame 0 as a still WebP: upright (8-bit CMYK as sRGB), transformed,
// adapted to WebP, with its kept metadata, the encoder's progress reported
// into `progress`. Returns the HDR notice for edits when the frame carries a
// gain map.
RouteOutcome writeWebPFrame(const ImageEngine::SourceImage& source, const std::filesystem::path& output,
                            bool lossless, double quality, const ImageEngine::ImageTransform& transform,
                            const EngineRunner& runner, const ProgressScope& progress);

}  // namespace tamarindle
