// The two audio tools that change how a recording sounds without changing
// its length: normalize volume and audio channels.
#include <algorithm>
#include <cmath>

#include "core/ConversionFailure.h"
#include "core/DisplayText.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "engines/media/AnalysisRun.h"
#include "engines/media/DecodedLength.h"
#include "engines/media/MediaToolJob.h"
#include "engines/media/RunEncoder.h"

namespace tamarindle {

namespace {

// The targets: integrated loudness in LUFS, the true-peak ceiling in dBTP.
constexpr double targetLoudness = -16;
constexpr double peakCeiling = -1.5;
constexpr double silenceFloor = -70;
// Shorter recordings are too short for loudnorm's dynamic mode.
constexpr double shortestLimited = 3;
constexpr const char* loudnessFilter = "loudnorm=I=-16:TP=-1.5:LRA=11";

std::optional<double> measured(const LoudnessMeasurement& measurement, const std::string& key) {
    const auto found = measurement.find(key);
    if (found == measurement.end()) return std::nullopt;
    return found->second;
}

// A measured value for the second loudnorm pass: two decimals, 0 when the
// pass gave none.
std::string measuredText(const LoudnessMeasurement& measurement, const std::string& key) {
    const auto value = measured(measurement, key);
    return formatFixed(value && std::isfinite(*value) ? *value : 0, 2);
}

// One decimal, and never "-0.0".
std::string tenths(double value) {
    std::string text = formatFixed(value, 1);
    return text == "-0.0" ? "0.0" : text;
}

std::string volumeFilter(double gain) { return "volume=" + formatFixed(gain, 4) + "dB:precision=double"; }

// The stream through the filters into the job's format with `channels`
// channels, its cover and tags kept.
ArgumentList filteredAudioArguments(const MediaToolJob& job, const MediaStream& stream, std::int64_t channels,
                                    std::vector<std::string> filters) {
    const auto [codec, extraFilters] = job.audioOutputArguments(stream, channels);
    filters.insert(filters.end(), extraFilters.begin(), extraFilters.end());
    ArgumentList arguments = {"-i",  job.source.string(), "-map", "0:" + formatInteger(stream.index),
                              "-af", filterChain(filters)};
    appendArguments(arguments, codec);
    appendArguments(arguments, job.coverArtArguments());
    appendArguments(arguments, job.exactAudioLengthArguments(stream));
    return arguments;
}

}  // namespace

LoudnessMeasurement MediaToolJob::measureLoudness(const MediaStream& stream, const ProgressScope& scope,
                                                  double length) const {
    // A short recording is played several times over, so that the pass
    // hears at least three seconds; one of unknown length is played once.
    const std::int64_t loops = length >= shortestLimited || !(length > 0)
                                   ? 0
                                   : std::int64_t(std::ceil(shortestLimited / std::max(length, 0.01)));
    const double divisor = (length >= 0.01 ? length : 0.01) * double(loops + 1) * 1'000'000;
    const std::string output =
        runAnalysis(runner,
                    {"-hide_banner", "-nostdin", "-nostats", "-progress", "pipe:1", "-stream_loop",
                     formatInteger(loops), "-i", source.string(), "-map", "0:" + formatInteger(stream.index), "-vn",
                     "-af", std::string(loudnessFilter) + ":print_format=json", "-f", "null", "-"},
                    workspace, [&scope, divisor](const std::string& line) { parseProgressLine(line, scope, divisor); });

    // loudnorm prints its JSON object last on the diagnostics.
    const std::string text = displayText(output);
    const std::size_t open = text.rfind('{');
    const std::size_t close = text.rfind('}');
    const auto unreadable = [] {
        return ConversionFailure::engine("Unable to measure the loudness of this recording.");
    };
    if (open == std::string::npos || close == std::string::npos || close < open) throw unreadable();
    const nlohmann::json json = nlohmann::json::parse(text.substr(open, close - open + 1), nullptr, false);
    if (!json.is_object()) throw unreadable();

    LoudnessMeasurement measurement;
    for (const auto& [key, value] : json.items()) {
        if (!value.is_string()) continue;
        const std::string& number = value.get_ref<const std::string&>();
        if (number == "-inf")
            measurement[key] = -HUGE_VAL;
        else if (number == "inf")
            measurement[key] = HUGE_VAL;
        else if (const auto parsed = parseDouble(number, {.allowPlus = true}))
            measurement[key] = *parsed;
    }
    scope.report(1);
    return measurement;
}

void MediaToolJob::normalizeAudio() {
    const std::optional<MediaStream> stream = probe.chosenAudioStream(std::nullopt);
    if (!stream) throw ConversionFailure::invalid("This file has no audio track.");
    double length = stream->duration > 0 ? stream->duration : probe.duration;
    // Without a length in the header (a FLAC file without a sample count),
    // the packets tell how long the recording is.
    if (!(length > 0)) length = packetSpan(runner, source, workspace, formatInteger(stream->index));
    const LoudnessMeasurement measurement = measureLoudness(*stream, progress.child(0, 2), length);
    if (const auto& token = runner.cancellation()) token->check();

    const auto loudness = measured(measurement, "input_i");
    const auto peak = measured(measurement, "input_tp");
    if (!loudness || !peak || !std::isfinite(*loudness) || !std::isfinite(*peak) || *loudness <= silenceFloor)
        throw ConversionFailure::invalid("This recording is silent, so there is no volume to normalize.");

    const double gain = targetLoudness - *loudness;
    std::vector<std::string> filters;
    if (gain + *peak > peakCeiling && !(length < shortestLimited)) {
        // The full gain would push the peaks over the ceiling: loudnorm's
        // second pass limits them, at 192 kHz, so the rate and the channel
        // layout are set back for the encoder (without the layout, every
        // encoder but LAME refuses the resampler's output).
        filters.push_back(std::string(loudnessFilter) + ":measured_I=" + measuredText(measurement, "input_i") +
                          ":measured_TP=" + measuredText(measurement, "input_tp") +
                          ":measured_LRA=" + measuredText(measurement, "input_lra") +
                          ":measured_thresh=" + measuredText(measurement, "input_thresh") +
                          ":offset=" + measuredText(measurement, "target_offset") + ":linear=false");
        filters.push_back(resamplerFilter(stream->sampleRate >= 1 ? stream->sampleRate : 48000));
        if (!stream->channelLayout.empty())
            filters.push_back("aformat=channel_layouts=" + stream->channelLayout);
        else if (stream->channels >= 1)
            filters.push_back("aformat=channel_layouts=" + formatInteger(stream->channels) + "c");
        notices.emplace_back(
            "The loudest peaks were limited so the recording could reach a normal volume without clipping.");
    } else if (gain + *peak > peakCeiling) {
        const double cut = peakCeiling - *peak;
        notices.push_back("The volume was " + std::string(cut < 0 ? "lowered" : "raised") + " by " +
                          tenths(std::abs(cut)) + " dB, as far as the loudest peak allows (" + tenths(*loudness + cut) +
                          " LUFS instead of \u221216).");
        filters.push_back(volumeFilter(cut));
    } else {
        filters.push_back(volumeFilter(gain));
    }

    runEncoder(runner, filteredAudioArguments(*this, *stream, stream->channels, filters), output, workspace,
               progress.child(1, 2), length);
    verifyDecodedLength(std::nullopt, false, std::nullopt, probe.duration);
}

void MediaToolJob::audioChannels() {
    const std::int64_t target = options.channels;
    const std::optional<MediaStream> stream = probe.chosenAudioStream(std::nullopt);
    if (!stream || (target != 1 && target != 2))
        throw ConversionFailure::invalid("Choose Mono or Stereo for a file with audio.");
    const std::string layout = target == 1 ? "mono" : "stereo";
    const std::int64_t channels = stream->channels;
    if (channels == target) throw ConversionFailure::invalid("This recording is already " + layout + ".");

    std::string filter;
    if (channels == 1 && target == 2) {
        filter = "pan=stereo|c0=c0|c1=c0";
    } else if (channels == 2 && target == 1) {
        filter = "pan=mono|c0=0.5*c0+0.5*c1";
    } else {
        // The resampler's downmix, normalized so that it cannot clip.
        filter = "aresample=ochl=" + layout + ":rematrix_maxval=1";
        if (channels >= 3)
            notices.push_back("Mixed " + formatInteger(channels) + " channels down to " + layout +
                              " without clipping.");
    }

    runEncoder(runner, filteredAudioArguments(*this, *stream, target, {filter}), output, workspace, progress,
               probe.duration);
    verifyDecodedLength(std::nullopt, false, std::nullopt, probe.duration);
}

}  // namespace tamarindle
