#pragma once

#include <filesystem>
#include <string>

#include "core/EngineRunner.h"
#include "engines/media/EncoderArguments.h"

namespace tamarindle {

// Runs ffmpeg with exactly these arguments (no fixed prefix, so its filters'
// reports at the normal log level come through) in `folder`, and returns its
// standard output followed by its whole diagnostics. Each path after an
// "-i" reaches ffmpeg through InputAliases, whose folder is gone when the run
// ends. Standard-output lines go to the handler instead, when one is given.
// Fails as EngineRunner::run.
std::string runAnalysis(const EngineRunner& runner, const ArgumentList& arguments, const std::filesystem::path& folder,
                        const EngineRunner::LineHandler& lineHandler = nullptr);

// Runs ffprobe with the arguments followed by the file (through
// InputAliases) in `folder`, and hands each line of its standard output to
// the handler as it comes: a long recording lists millions of packets, more
// than the runner's output cap would hold. Fails as EngineRunner::run.
void scanWithFFprobe(const EngineRunner& runner, const ArgumentList& arguments, const std::filesystem::path& file,
                     const std::filesystem::path& folder, const EngineRunner::LineHandler& lineHandler);

}  // namespace tamarindle
