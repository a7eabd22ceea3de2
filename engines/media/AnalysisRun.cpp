/*
 * Runs ffmpeg and ffprobe for what they report about a recording, giving them aliases in place of
 * the input paths for the length of the call.
 */
#include "engines/media/AnalysisRun.h"

#include "core/InputAliases.h"

namespace tamarindle {

std::string runAnalysis(const EngineRunner& runner, const ArgumentList& arguments, const std::filesystem::path& folder,
                        const EngineRunner::LineHandler& lineHandler) {
    const std::filesystem::path ffmpeg = runner.executable("ffmpeg");
    InputAliases aliases;
    ArgumentList aliased = arguments;
    // Compares with the untouched `arguments`, so an alias just written cannot affect the test.
    // Starting at 1 leaves a preceding argument to look at, and an "-i" at the end has nothing to
    // replace.
    for (std::size_t i = 1; i < aliased.size(); ++i)
        if (arguments[i - 1] == "-i") aliased[i] = aliases.alias(arguments[i]);
    std::string output = runner.run(ffmpeg, aliased, folder, std::nullopt, true, {}, lineHandler);
    aliases.cleanup();
    return output;
}

void scanWithFFprobe(const EngineRunner& runner, const ArgumentList& arguments, const std::filesystem::path& file,
                     const std::filesystem::path& folder, const EngineRunner::LineHandler& lineHandler) {
    const std::filesystem::path ffprobe = runner.executable("ffprobe");
    InputAliases aliases;
    ArgumentList aliased = arguments;
    aliased.push_back(aliases.alias(file.string()));
    runner.run(ffprobe, aliased, folder, std::nullopt, false, {}, lineHandler);
    aliases.cleanup();
}

}  // namespace tamarindle
