// The analyses the tool editor draws and previews a file with: where sound
// begins and ends, the waveform, and a proxy that the editor's player can
// always play.
#include <algorithm>
#include <cmath>

#include "core/ConversionFailure.h"
#include "core/DisplayText.h"
#include "core/MediaDetails.h"
#include "core/NumberFormat.h"
#include "core/RemoveItemQuietly.h"
#include "core/SecondsFormat.h"
#include "core/SourceStamp.h"
#include "core/Uuid.h"
#include "engines/media/AnalysisRun.h"
#include "engines/media/MediaToolJob.h"
#include "engines/media/SilenceReport.h"

namespace tamarindle {

namespace {

constexpr std::size_t waveformSlices = 600;

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end != 0) found.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return found;
}

// The first audio stream's sample rate, 48 kHz when the probe gives none.
double probedSampleRate(const nlohmann::json& probe) {
    const auto streams = probe.find("streams");
    if (streams == probe.end() || !streams->is_array()) return 48000;
    for (const auto& stream : *streams) {
        if (!stream.is_object() || stream.value("codec_type", nlohmann::json()) != "audio") continue;
        const auto rate = stream.find("sample_rate");
        if (rate == stream.end() || !rate->is_string()) return 48000;
        return parseDouble(rate->get<std::string>()).value_or(48000);
    }
    return 48000;
}

}  // namespace

std::pair<double, double> MediaToolJob::detectSilence(const EngineRunner& runner, const std::filesystem::path& file,
                                                      const std::filesystem::path& folder, double start, double end,
                                                      double threshold) {
    // Written as the negation so that a NaN fails every comparison.
    if (!(threshold >= -80 && threshold <= -10 && start < end))
        throw ConversionFailure::invalid("Choose a silence threshold between \u221280 and \u221210 dB.");
    const double length = end - start;
    // The range is cut and retimed from 0, so the reported times count from
    // `start`. silencedetect reports at the normal log level.
    const std::string output =
        runAnalysis(runner,
                    {"-hide_banner", "-nostdin", "-ss", formatSeconds(start), "-i", file.string(), "-vn", "-af",
                     "atrim=duration=" + formatSeconds(length) +
                         ",asetpts=PTS-STARTPTS,silencedetect=noise=" + formatSignedSeconds(threshold) + "dB:d=0.05",
                     "-t", formatSeconds(length), "-f", "null", "-"},
                    folder);
    const auto sound = soundRange(parseSilenceEvents(displayText(output)), length);
    if (!sound) throw ConversionFailure::invalid("The selected range is silent at this threshold.");
    return {start + sound->first, start + sound->second};
}

std::vector<double> MediaToolJob::waveformPeaks(const EngineRunner& runner, const std::filesystem::path& file,
                                                const std::filesystem::path& folder) {
    const nlohmann::json probe = runner.probe(file, folder);
    const double duration = MediaDetails::parse(probe).duration;
    const double rate = probedSampleRate(probe);
    if (!(std::isfinite(duration) && duration > 0 && std::isfinite(rate) && rate > 0))
        throw ConversionFailure::invalid("Unable to read this audio waveform.");
    // About one block of samples per slice; a very long file gets several
    // blocks per slice rather than huge blocks.
    const double blockSize = std::ceil(rate * duration / double(waveformSlices));
    const auto samples = std::int64_t(std::clamp(blockSize, 1.0, 262'144.0));
    const std::string output =
        runAnalysis(runner,
                    {"-hide_banner", "-nostdin", "-nostats", "-i", file.string(), "-map", "0:a:0", "-vn", "-af",
                     "asetpts=PTS-STARTPTS,asetnsamples=n=" + formatInteger(samples) +
                         ":p=0,astats=metadata=1:reset=1,ametadata=mode=print:key=lavfi.astats.Overall.Peak_level",
                     "-f", "null", "-"},
                    folder);

    constexpr std::string_view timeKey = "pts_time:";
    constexpr std::string_view peakKey = "lavfi.astats.Overall.Peak_level=";
    std::vector<double> peaks(waveformSlices, 0.0);
    double time = 0;
    const std::string text = displayText(output);
    for (std::string_view line : lines(text)) {
        if (const std::size_t at = line.find(timeKey); at != std::string_view::npos) {
            std::string_view rest = line.substr(at + timeKey.size());
            rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
            const auto value = parseDouble(rest.substr(0, rest.find(' ')), {.allowPlus = true});
            if (value && std::isfinite(*value)) time = *value;
        }
        if (const std::size_t at = line.find(peakKey); at != std::string_view::npos) {
            const auto level = parseDouble(line.substr(at + peakKey.size()), {.allowPlus = true});
            // Digital silence reads "-inf" and leaves its slice alone.
            if (!level || !std::isfinite(*level)) continue;
            // ffmpeg prints the time to six significant digits, which puts
            // a block that starts a slice just below it; a hundredth of a
            // slice more keeps it where it belongs, so no slice reads empty.
            const double position = std::trunc(time / duration * double(waveformSlices) + 0.01);
            const auto slice = std::size_t(std::clamp(position, 0.0, double(waveformSlices - 1)));
            const double amplitude = std::pow(10.0, *level / 20);
            if (std::isfinite(amplitude)) peaks[slice] = std::max(peaks[slice], amplitude);
        }
    }
    return peaks;
}

std::filesystem::path MediaToolJob::makePlaybackProxy(const EngineRunner& runner, const std::filesystem::path& file,
                                                      const std::filesystem::path& folder) {
    const SourceStamp before = SourceStamp::of(file);
    const std::filesystem::path proxy = folder / ("playback-" + Uuid::random().text() + ".mp4");
    ArgumentList arguments = {"-i",   file.string(), "-map", "0:v:0",
                              "-map", "0:a:0?",      "-vf",  "scale='min(640,iw)':-2,pad=ceil(iw/2)*2:ceil(ih/2)*2"};
    appendArguments(arguments, videoEncoderArguments(std::nullopt, ContainerFamily::mp4, 50, false));
    appendArguments(arguments, aacArguments(128));
    appendArguments(arguments, {"-movflags", "+faststart", proxy.string()});
    // A failed or cancelled run can leave a partial file, which nobody else
    // would ever remove.
    try {
        runner.ffmpegWithoutProgress(arguments, folder);
        if (SourceStamp::of(file) != before) throw ConversionFailure::changedSource();
    } catch (...) {
        removeItemQuietly(proxy);
        throw;
    }
    return proxy;
}

}  // namespace tamarindle
