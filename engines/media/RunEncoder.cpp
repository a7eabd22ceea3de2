/*
 * Runs ffmpeg for the media tools and sorts out its failures. The first attempt goes through
 * runOnce, which rewords a refusal of the arguments as the engine's own fault but keeps ffmpeg's
 * words in the details. runEncoder searches those details, reworded or not, to decide whether a
 * second attempt with another AAC mode is worth making. Only after a run without a failure does it
 * check that the output exists.
 */
#include "engines/media/RunEncoder.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

#include "core/ConversionFailure.h"

namespace tamarindle {

namespace {

// Whether ffmpeg refused the words the engine gave it rather than the file:
// an option value it cannot read, an option it does not know, an encoder
// that does not open with these settings.
bool refusedArguments(const ConversionFailure& failure) {
    // Cancellations and other kinds of failure keep their own message.
    if (failure.kind() != ConversionFailure::Kind::failed) return false;
    std::string text = failure.details().value_or("");
    // Lowers ASCII letters only, so the result does not depend on the locale.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    constexpr std::string_view phrases[] = {"error setting option", "unable to parse option value",
                                            "unrecognized option", "error while opening encoder"};
    return std::any_of(std::begin(phrases), std::end(phrases),
                       [&text](std::string_view phrase) { return text.find(phrase) != std::string::npos; });
}

// Takes the arguments by value: the output path is added to this copy, and the caller's list stays
// fit for a second run.
void runOnce(const EngineRunner& runner, ArgumentList arguments, const std::filesystem::path& output,
             const std::filesystem::path& workspace, const ProgressScope& progress, double duration,
             std::uint64_t readingFirst) {
    arguments.push_back(output.string());
    try {
        if (readingFirst > 0)
            runner.ffmpegReadingFirst(arguments, workspace, progress, duration, readingFirst);
        else
            runner.ffmpeg(arguments, workspace, progress, duration);
    } catch (const ConversionFailure& failure) {
        if (!refusedArguments(failure)) throw;
        throw ConversionFailure::failed("The encoder refused the settings Tamarindle chose for this file.",
                                        "This is a fault in Tamarindle, not in the file. Try a different output "
                                        "format, and please report the problem.",
                                        failure.details());
    }
}

// Whether the failure is an AAC encoder refusing the constrained variable
// bit-rate mode of these arguments.
bool refusedVariableBitRate(const ConversionFailure& failure, const ArgumentList& arguments) {
    // Without "cvbr" in the list, a second run would repeat the first word for word.
    if (std::find(arguments.begin(), arguments.end(), "cvbr") == arguments.end()) return false;
    if (failure.isCancelled()) return false;
    // aac_at is ffmpeg's name for the AudioToolbox AAC encoder.
    return failure.details().value_or("").find("aac_at") != std::string::npos;
}

}  // namespace

void runEncoder(const EngineRunner& runner, const ArgumentList& arguments, const std::filesystem::path& output,
                const std::filesystem::path& workspace, const ProgressScope& progress, double duration,
                std::uint64_t readingFirst) {
    try {
        runOnce(runner, arguments, output, workspace, progress, duration, readingFirst);
    } catch (const ConversionFailure& failure) {
        if (!refusedVariableBitRate(failure, arguments)) throw;
        std::error_code ignored;
        // ffmpeg does not overwrite files here, so a partial output of the first run would make
        // the second one fail.
        std::filesystem::remove(output, ignored);
        ArgumentList constant = arguments;
        // Replaces every "cvbr" in the list, so all audio streams change mode together.
        std::replace(constant.begin(), constant.end(), std::string("cvbr"), std::string("cbr"));
        runOnce(runner, constant, output, workspace, progress, duration, readingFirst);
    }
    std::error_code error;
    if (!std::filesystem::exists(output, error))
        throw ConversionFailure::engine("The encoder did not create an output file.");
}

}  // namespace tamarindle
