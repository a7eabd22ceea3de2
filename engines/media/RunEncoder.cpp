#include "engines/media/RunEncoder.h"

#include <algorithm>
#include <system_error>

#include "core/ConversionFailure.h"

namespace tamarindle {

namespace {

void runOnce(const EngineRunner& runner, ArgumentList arguments, const std::filesystem::path& output,
             const std::filesystem::path& workspace, const ProgressScope& progress, double duration) {
    arguments.push_back(output.string());
    runner.ffmpeg(arguments, workspace, progress, duration);
}

// Whether the failure is an AAC encoder refusing the constrained variable
// bit-rate mode of these arguments.
bool refusedVariableBitRate(const ConversionFailure& failure, const ArgumentList& arguments) {
    if (std::find(arguments.begin(), arguments.end(), "cvbr") == arguments.end()) return false;
    if (failure.isCancelled()) return false;
    return failure.details().value_or("").find("aac_at") != std::string::npos;
}

}  // namespace

void runEncoder(const EngineRunner& runner, const ArgumentList& arguments, const std::filesystem::path& output,
                const std::filesystem::path& workspace, const ProgressScope& progress, double duration) {
    try {
        runOnce(runner, arguments, output, workspace, progress, duration);
    } catch (const ConversionFailure& failure) {
        if (!refusedVariableBitRate(failure, arguments)) throw;
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        ArgumentList constant = arguments;
        std::replace(constant.begin(), constant.end(), std::string("cvbr"), std::string("cbr"));
        runOnce(runner, constant, output, workspace, progress, duration);
    }
    std::error_code error;
    if (!std::filesystem::exists(output, error))
        throw ConversionFailure::engine("The encoder did not create an output file.");
}

}  // namespace tamarindle
