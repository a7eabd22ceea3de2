#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ConversionSettings.h"
#include "core/EngineRunner.h"
#include "core/FileFormat.h"
#include "core/ProgressScope.h"

namespace tamarindle {

// One conversion of an audio or video file into another audio format, a video
// container or an animated GIF, built by the conversion router. The source is
// probed, converted with one ffmpeg run (a video target first tries to copy
// the video stream and re-encodes only when that fails) and the output is
// probed again to check that the whole length was decoded, and that a video
// target made from video holds video. A GIF source whose data end before
// its trailer is refused, before ffmpeg runs, as an incomplete image. A GIF
// target's palette is made from every frame, so its progress follows the
// reading of the source until the frames come out.
struct MediaConversion {
    EngineRunner runner;
    std::filesystem::path source;
    FileFormat input = FileFormat::mp4;
    FileFormat target = FileFormat::mp4;
    // The staged output file; it must not exist yet.
    std::filesystem::path output;
    // The target format's settings.
    ConversionSettings settings;
    // The output's staging folder: ffmpeg runs there and side files go there.
    std::filesystem::path workspace;
    ProgressScope progress;

    // Writes `output` and returns the notices about what was adapted on the
    // way, in the order they arose. Throws ConversionFailure (cancelled
    // included) and, when a tone-mapping table cannot be written,
    // std::filesystem::filesystem_error.
    std::vector<std::string> run() const;
};

// A sample rate for a notice: "44.1 kHz", "48 kHz", "37.8 kHz".
std::string rateText(std::int64_t hertz);

}  // namespace tamarindle
