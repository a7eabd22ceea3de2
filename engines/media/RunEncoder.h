#pragma once

#include <cstdint>
#include <filesystem>

#include "core/EngineRunner.h"
#include "core/ProgressScope.h"
#include "engines/media/EncoderArguments.h"

namespace tamarindle {

// Runs one ffmpeg encode through the runner: the arguments, then the output
// path as the last argument, in the workspace, with progress against the
// expected duration in seconds. The output must not exist beforehand (ffmpeg
// runs with "-n"). A run whose AAC encoder refuses constrained variable bit
// rate ("cvbr") is retried once at constant bit rate ("cbr"). Throws the
// run's ConversionFailure, or ConversionFailure::engine when ffmpeg succeeds
// without writing the output. A run that ffmpeg refuses for its arguments
// (an option or a value it does not take, an encoder that does not open with
// them) fails as the engine's own fault, not the file's, with ffmpeg's words
// in the details. With `readingFirst`, the size of an input that ffmpeg
// reads whole before its output begins (a GIF's palette is made from every
// frame), the progress follows that reading first
// (EngineRunner::ffmpegReadingFirst).
void runEncoder(const EngineRunner& runner, const ArgumentList& arguments, const std::filesystem::path& output,
                const std::filesystem::path& workspace, const ProgressScope& progress, double duration,
                std::uint64_t readingFirst = 0);

}  // namespace tamarindle
