// The snapshots tool: single frames of a video as full-range sRGB PNG images
// with square pixels, one for each chosen time.
#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "core/SecondsFormat.h"
#include "engines/media/HDRToneMap.h"
#include "engines/media/MediaToolJob.h"

namespace tamarindle {

namespace {

// A time in seconds with three decimals; minus zero reads "0.000".
std::string millisecondText(double time) { return formatFixed(time == 0 ? 0.0 : time, 3); }

// "Frame 002 - 12.500s.png": the time's 1-based position in the list and the
// time itself.
std::string snapshotName(std::size_t position, double time) {
    return "Frame " + formatInteger(std::int64_t(position), 3) + " - " + millisecondText(time) + "s.png";
}

}  // namespace

void MediaToolJob::snapshots() {
    const std::optional<MediaStream> video = probe.firstVideoStream();
    if (!video) throw ConversionFailure::invalid("This file has no video track.");
    const std::vector<double>& times = options.times;
    const bool valid = !times.empty() && std::all_of(times.begin(), times.end(), [this](double time) {
        return std::isfinite(time) && time >= 0 && time < probe.duration;
    });
    if (!valid) throw ConversionFailure::invalid("Select a frame within the video’s duration.");

    const bool fullRange = video->colorRange == "pc" || video->pixelFormat.starts_with("yuvj");
    std::vector<std::string> filters;
    if (const auto deinterlace = deinterlaceFilter(*video)) filters.push_back(*deinterlace);
    if (video->colorTransfer != "smpte2084" && video->colorTransfer != "arib-std-b67") {
        filters.push_back("scale=in_color_matrix=" + scaleColorMatrix(*video) + ":in_range=" +
                          (fullRange ? "full" : "limited") + ":flags=lanczos+accurate_rnd+full_chroma_int");
        filters.push_back("format=rgb24");
    } else {
        const std::vector<std::string> toneMap =
            makeHDRToneMapFilter(video->colorTransfer, fullRange ? "pc" : "tv", workspace, false);
        filters.insert(filters.end(), toneMap.begin(), toneMap.end());
        notices.emplace_back("The HDR video was tone-mapped to standard dynamic range for the PNG images.");
    }
    const auto [aspectNumerator, aspectDenominator] = video->sampleAspect;
    if (aspectNumerator >= 1 && aspectNumerator != aspectDenominator)
        filters.push_back("scale=w='trunc(iw*sar+0.5)':h=ih:flags=lanczos");
    filters.push_back("setsar=1");
    filters.push_back("setparams=color_primaries=bt709:color_trc=iec61966-2-1:colorspace=gbr:range=pc");

    createOutputFolder();
    // "-update 1" writes one image whatever the name holds: without it the
    // image muxer would read a "%d" in the path as a frame number.
    const ArgumentList tail = {"-map", "0:" + formatInteger(video->index), "-vf", filterChain(filters), "-update", "1"};
    ArgumentList decoder;
    if (video->codec == "av1") decoder = {"-c:v", "libdav1d"};
    // A time no frame answers is named alone; the other images are saved.
    std::optional<ConversionFailure> missing;
    std::size_t saved = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (const auto& token = runner.cancellation()) token->check();
        const double time = times[i];
        const std::filesystem::path image = output / snapshotName(i + 1, time);
        const ProgressScope slice = progress.child(int(i), int(times.size()));

        // The input seek decodes from the keyframe before the time only.
        ArgumentList arguments = decoder;
        appendArguments(arguments, {"-ss", formatSeconds(time), "-i", source.string()});
        appendArguments(arguments, tail);
        appendArguments(arguments, {"-frames:v", "1", image.string()});
        runner.ffmpeg(arguments, workspace, slice, 0);
        if (std::filesystem::exists(image)) {
            ++saved;
            continue;
        }

        // A time in the last frame's span can lie past the last frame's
        // start: every frame of the last two seconds replaces the image in
        // turn, so the last one remains.
        arguments = decoder;
        appendArguments(arguments, {"-sseof", "-2", "-i", source.string()});
        appendArguments(arguments, tail);
        arguments.push_back(image.string());
        // A file cut short keeps the length its index promises: the end it
        // seeks to holds no data, and that time has no frame to save.
        try {
            runner.ffmpeg(arguments, workspace, slice, 0);
        } catch (const ConversionFailure& failure) {
            if (failure.isCancelled()) throw;
            std::error_code ignored;
            std::filesystem::remove(image, ignored);
        }
        if (std::filesystem::exists(image)) {
            ++saved;
            continue;
        }
        const std::string refusal = "No frame could be read at " + millisecondText(time) + " s.";
        if (!missing) missing = ConversionFailure::invalid(refusal);
        notices.push_back(refusal);
    }
    if (saved == 0 && missing) throw *missing;
}

}  // namespace tamarindle
