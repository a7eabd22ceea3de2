// The join-videos tool: several clips played one after the other in one MP4,
// fitted into the first clip's frame, in one encode with one filter graph.
#include <algorithm>
#include <cmath>

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "core/SecondsFormat.h"
#include "engines/media/DecodedLength.h"
#include "engines/media/HDRToneMap.h"
#include "engines/media/MediaToolJob.h"
#include "engines/media/RunEncoder.h"

namespace tamarindle {

namespace {

using Size = std::pair<std::int64_t, std::int64_t>;

std::string number(std::int64_t value) { return formatInteger(value); }

// These are ffmpeg's names for the PQ and HLG curves; an empty or different name counts as
// standard range.
bool isHDRTransfer(const std::string& transfer) { return transfer == "smpte2084" || transfer == "arib-std-b67"; }

// Twice the value's half rounded to the nearest integer, halves away from
// zero: the nearest even number.
std::int64_t evenRounded(double value) { return 2 * std::llround(value * 0.5); }

// The display size: the sample aspect and the rotation applied.
std::pair<double, double> shownSize(const MediaStream& video) {
    // A numerator below 1 is taken as no declared aspect, so the pixels count as square. 1440x1080
    // with a 4:3 sample aspect is shown as 1920x1080.
    const auto [numerator, denominator] = video.sampleAspect;
    const double aspect = numerator >= 1 ? double(numerator) / double(denominator) : 1.0;
    const std::int64_t rotation = video.rotation < 0 ? -video.rotation : video.rotation;
    // Quarter turns (90, 270 and their negatives) swap the sides, so 1920x1080 turned by -90
    // becomes 1080x1920. The sample aspect belongs to the coded width, which is the shown height
    // here.
    if (rotation % 180 == 90) return {double(video.height), aspect * double(video.width)};
    return {aspect * double(video.width), double(video.height)};
}

// The first clip's display size, brought within 3840 pixels, in even sizes.
Size joinCanvas(std::pair<double, double> shown) {
    // The cap of 1.0 means a small first clip is not enlarged. 4096x2160 is scaled by 0.9375 to
    // 3840x2025, and the odd height then becomes 2026; 4:2:0 video needs even sides.
    const double scale = std::min(3840 / std::max(shown.first, shown.second), 1.0);
    return {std::max<std::int64_t>(2, evenRounded(shown.first * scale)),
            std::max<std::int64_t>(2, evenRounded(shown.second * scale))};
}

// A clip's picture scaled to fit inside the canvas, in even sizes.
Size fitSize(std::pair<double, double> shown, Size canvas) {
    // The smaller ratio wins so that both sides fit, and unlike joinCanvas it may enlarge the
    // picture. A 1080x1920 clip in a 1920x1080 canvas is scaled by 0.5625 to 607.5x1080, rounded
    // to 608x1080. The cap at the canvas size guards the later pad filter, which fails when the
    // picture is larger than its frame.
    const double scale = std::min(double(canvas.first) / shown.first, double(canvas.second) / shown.second);
    return {std::min(canvas.first, std::max<std::int64_t>(2, evenRounded(shown.first * scale))),
            std::min(canvas.second, std::max<std::int64_t>(2, evenRounded(shown.second * scale)))};
}

// How long the clip lasts in the joined video: its video, or its audio when
// that runs on past the last frame.
double clipLength(const MediaProbe& probe, const MediaStream& video, const std::optional<MediaStream>& audio) {
    // A stream without a duration of its own falls back to the duration of the whole file; the
    // audio below does the same.
    const double videoLength = video.duration > 0 ? video.duration : probe.duration;
    const double frameInterval = video.nominalFrameRate > 0 ? 1 / video.nominalFrameRate : 1.0 / 30;
    double audioLength = 0;
    if (audio) audioLength = audio->duration > 0 ? audio->duration : probe.duration;
    // Audio has to outlast the video by more than one frame to count. With 10 s of video at 25
    // fps, 10.03 s of audio leaves the length at 10 s, while 10.5 s of audio makes it 10.5 s.
    return videoLength + frameInterval < audioLength ? audioLength : videoLength;
}

// The one audio format of the joined track.
struct AudioTarget {
    std::int64_t rate = 48000;
    std::string layout = "stereo";
    // The first clip's stream, when every clip with audio has the same rate
    // and channel count.
    std::optional<MediaStream> shared;
};

AudioTarget audioTarget(const std::vector<MediaToolJob::Clip>& clips) {
    std::vector<MediaStream> streams;
    for (const auto& clip : clips)
        if (clip.audio) streams.push_back(*clip.audio);
    AudioTarget target;
    if (streams.empty()) return target;
    const MediaStream& first = streams.front();
    const bool alike = std::all_of(streams.begin(), streams.end(), [&first](const MediaStream& stream) {
        return stream.sampleRate == first.sampleRate && stream.channels == first.channels;
    });
    if (!alike) return target;
    target.shared = first;
    // An unknown rate or layout keeps the default, so the filter strings built from the target are
    // never given a zero rate or an empty layout name.
    if (first.sampleRate >= 1) target.rate = first.sampleRate;
    if (!first.channelLayout.empty()) target.layout = first.channelLayout;
    return target;
}

// The clip's picture fitted into the canvas, in the output's colours, timed
// from 0 and held on its last frame for the clip's length.
std::string videoEntry(const MediaToolJob::Clip& clip, std::size_t i, Size canvas, bool keepHDR,
                       const std::filesystem::path& workspace) {
    const MediaStream& video = clip.video;
    const std::string n = number(std::int64_t(i));
    const Size fit = fitSize(clip.shown, canvas);
    const std::string fitScale = "scale=" + number(fit.first) + ":" + number(fit.second) + ":flags=lanczos";
    // The yuvj pixel formats are full range by definition, even when the stream declares no range.
    const bool fullRange = video.colorRange == "pc" || video.pixelFormat.starts_with("yuvj");
    const std::string inputRange = fullRange ? "full" : "limited";
    std::vector<std::string> filters;
    // Deinterlacing has to come before scaling, which would blend the lines of the two fields.
    if (const auto deinterlace = deinterlaceFilter(video)) filters.push_back(*deinterlace);
    if (keepHDR) {
        // All clips share one HDR curve here, so only the size and range change. The signal stays
        // in BT.2020 with 10 bits and is not tone-mapped.
        filters.push_back(fitScale + ":in_color_matrix=bt2020:in_range=" + inputRange +
                          ":out_color_matrix=bt2020:out_range=limited");
        filters.emplace_back("format=yuv420p10le");
    } else if (!isHDRTransfer(video.colorTransfer)) {
        // Clips may differ in matrix and range, for example a BT.601 clip beside an HD one, so
        // each is brought to limited-range BT.709 before they meet in concat.
        filters.push_back(fitScale + ":in_color_matrix=" + scaleColorMatrix(video) + ":in_range=" + inputRange +
                          ":out_color_matrix=bt709:out_range=limited");
        filters.emplace_back("format=yuv420p");
    } else {
        // Each clip's tables go into a folder of its own, named relative to
        // the workspace (ffmpeg's working folder): the workspace's own path
        // could hold characters that a filter graph reads.
        const std::string folder = "tonemap-" + n;
        std::filesystem::create_directories(workspace / folder);
        for (std::string filter :
             makeHDRToneMapFilter(video.colorTransfer, fullRange ? "pc" : "tv", workspace / folder, true)) {
            constexpr std::string_view file = "file=";
            // Turns "lut1d=file=NAME" into "lut1d=file=tonemap-2/NAME" for clip 2; filters without
            // "file=" pass unchanged. Searching on from at + 1 keeps the loop from finding the
            // same place again.
            for (std::size_t at = filter.find(file); at != std::string::npos; at = filter.find(file, at + 1))
                filter.insert(at + file.size(), folder + "/");
            filters.push_back(std::move(filter));
        }
        // The tone-map chain ends in RGB, so no input matrix is given; this step scales the
        // picture and returns it to YUV.
        filters.push_back(fitScale + ":out_color_matrix=bt709:out_range=limited");
        filters.emplace_back("format=yuv420p");
    }
    const std::string length = formatSeconds(clip.length);
    const std::string canvasSize = number(canvas.first) + ":" + number(canvas.second);
    // The concat filter needs the same size and sample aspect from each clip. setsar=1 is right
    // because the shown size already includes the aspect, and pad centres the picture: 608 in 1920
    // leaves 656 on each side. The fine time base gives whole ticks per frame at common rates,
    // such as 4004 at 30000/1001 fps. tpad adds more than is needed and trim cuts it: 9.5 s of
    // video in a 10 s clip is held to 19.5 s, then cut to 10 s.
    appendArguments(filters, {"setsar=1", "pad=" + canvasSize + ":(ow-iw)/2:(oh-ih)/2:black",
                              "setpts=PTS-STARTPTS", "settb=1/120000", "tpad=stop_mode=clone:stop_duration=" + length,
                              "trim=duration=" + length, "setpts=PTS-STARTPTS"});
    // The first number is the position of the clip's "-i" option, so the inputs must be added in
    // the same order as the graph entries.
    return "[" + n + ":" + number(video.index) + "]" + filterChain(filters) + "[v" + n + "]";
}

// The clip's sound in the joined track's format, padded with silence (or
// silence alone) for the clip's length.
std::string audioEntry(const MediaToolJob::Clip& clip, std::size_t i, const AudioTarget& target) {
    const std::string label = "[a" + number(std::int64_t(i)) + "]";
    const std::string length = formatSeconds(clip.length);
    // concat expects sound from each clip once the joined track has any, so a silent clip gets
    // generated silence. The source is endless, and atrim is what ends it.
    if (!clip.audio)
        return "anullsrc=r=" + number(target.rate) + ":cl=" + target.layout + ",atrim=duration=" + length +
               ",asetpts=PTS-STARTPTS" + label;
    const MediaStream& audio = *clip.audio;
    std::vector<std::string> filters = {"asetpts=PTS-STARTPTS"};
    if (target.layout == "stereo") {
        // The single channel is copied unchanged to left and right.
        if (audio.channels == 1) filters.emplace_back("pan=stereo|c0=c0|c1=c0");
        // The maximum of 1 keeps the summed channels from clipping when surround sound is mixed
        // down.
        if (audio.channels > 2) filters.emplace_back("aresample=ochl=stereo:rematrix_maxval=1");
    }
    if (audio.sampleRate != target.rate) filters.push_back(resamplerFilter(target.rate));
    filters.push_back("aformat=sample_rates=" + number(target.rate) + ":channel_layouts=" + target.layout);
    // apad adds silence without end, so atrim has to follow it. Together they lengthen short audio
    // and cut long audio to the clip's length, which keeps the later clips in sync.
    filters.emplace_back("apad");
    filters.push_back("atrim=duration=" + length);
    filters.emplace_back("asetpts=PTS-STARTPTS");
    return "[" + number(std::int64_t(i)) + ":" + number(audio.index) + "]" + filterChain(filters) + label;
}

}  // namespace

// Works in three stages: each source is probed and measured into a Clip, the clips are compared to
// choose the shared canvas, dynamic range and audio format (with a notice for what changes or is
// lost), and then one filter graph is built and encoded. A source that cannot be used therefore
// stops the job before any encoding starts.
void MediaToolJob::joinVideos() {
    if (sources.size() < 2) throw ConversionFailure::invalid("Choose at least two videos.");
    std::vector<Clip> clips;
    for (const std::filesystem::path& url : sources) {
        if (const auto& token = runner.cancellation()) token->check();
        Clip clip;
        clip.url = url;
        clip.probe = withHeldLengths(MediaProbe(runner.probe(url, workspace)), runner, url, workspace);
        const std::optional<MediaStream> video = clip.probe.firstVideoStream();
        const double duration = clip.probe.duration;
        // The size check protects the later divisions by the shown sides. The duration must be
        // finite and positive because it stands in for missing stream lengths, which end up in the
        // trim filters.
        if (!video || video->width < 1 || video->height < 1 || !(std::isfinite(duration) && duration > 0))
            throw ConversionFailure::invalid("Every selected file must have a playable video track.");
        clip.video = *video;
        clip.shown = shownSize(clip.video);
        clip.audio = clip.probe.chosenAudioStream(std::nullopt);
        clip.length = clipLength(clip.probe, clip.video, clip.audio);
        clips.push_back(std::move(clip));
    }
    // This reference and firstTransfer point into clips, so the vector must not grow or be
    // reordered from here on.
    const Clip& first = clips.front();
    const Size canvas = joinCanvas(first.shown);

    const std::string& firstTransfer = first.video.colorTransfer;
    // HDR is kept only when all clips use the same curve. PQ with PQ stays HDR; PQ with HLG, or PQ
    // with a standard clip, sends the HDR clips through tone mapping.
    const bool keepHDR = std::all_of(clips.begin(), clips.end(), [&firstTransfer](const Clip& clip) {
        return isHDRTransfer(clip.video.colorTransfer) && clip.video.colorTransfer == firstTransfer;
    });
    const bool anyHDR = std::any_of(clips.begin(), clips.end(),
                                    [](const Clip& clip) { return isHDRTransfer(clip.video.colorTransfer); });
    if (!keepHDR && anyHDR)
        notices.emplace_back("The HDR clips were tone-mapped to standard dynamic range so all clips match.");

    // The tolerance hides small rounding differences: 1920x1080 (1.7778) and 1366x768 (1.7786)
    // count as the same shape, while 4:3 (1.3333) brings up the notice.
    const double firstAspect = first.shown.first / first.shown.second;
    if (std::any_of(clips.begin(), clips.end(), [firstAspect](const Clip& clip) {
            return std::abs(clip.shown.first / clip.shown.second - firstAspect) > 0.01;
        }))
        notices.push_back("Clips with a different shape were fitted inside the first clip’s " +
                          number(canvas.first) + "\u00d7" + number(canvas.second) + " frame with black bars.");

    std::int64_t extraTracks = 0;
    // The count is made signed before 1 is subtracted, so a clip without audio adds 0 instead of
    // wrapping round. Clips with 3, 0 and 1 tracks give 2 extra tracks.
    for (const Clip& clip : clips)
        extraTracks += std::max<std::int64_t>(std::int64_t(clip.probe.audioStreams().size()) - 1, 0);
    if (extraTracks > 0)
        notices.push_back("Only each clip’s main audio track was joined; " + number(extraTracks) + " other track" +
                          (extraTracks == 1 ? " was" : "s were") + " not included.");
    if (std::any_of(clips.begin(), clips.end(),
                    [](const Clip& clip) { return !clip.probe.subtitleStreams().empty(); }))
        notices.emplace_back("The clips’ subtitles can’t be joined, so they were left out.");

    // One clip with sound is enough to give the joined video an audio track; if none has any, the
    // graph leaves audio out entirely.
    const bool withAudio = std::any_of(clips.begin(), clips.end(), [](const Clip& clip) { return bool(clip.audio); });
    const AudioTarget target = audioTarget(clips);

    ArgumentList arguments;
    std::vector<std::string> graph;
    std::string concatInputs;
    double total = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const Clip& clip = clips[i];
        const std::string n = number(std::int64_t(i));
        // A codec option placed before "-i" selects the decoder for that input alone, so it has to
        // be added ahead of the clip's path.
        if (clip.video.codec == "av1") appendArguments(arguments, {"-c:v", "libdav1d"});
        appendArguments(arguments, {"-i", clip.url.string()});

        graph.push_back(videoEntry(clip, i, canvas, keepHDR, workspace));
        // concat reads its inputs clip by clip, video before audio: two clips with sound give
        // "[v0][a0][v1][a1]concat=n=2:v=1:a=1[joined][aout]".
        concatInputs += "[v" + n + "]";
        if (withAudio) {
            graph.push_back(audioEntry(clip, i, target));
            concatInputs += "[a" + n + "]";
        }
        total += clip.length;
    }
    graph.push_back(concatInputs + "concat=n=" + number(std::int64_t(clips.size())) +
                    ":v=1:a=" + (withAudio ? "1" : "0") + "[joined]" + (withAudio ? "[aout]" : ""));
    // setparams only labels the frames and converts nothing, so these tags must match what
    // videoEntry produced in each of its branches.
    const std::string colorTags =
        keepHDR ? "setparams=color_primaries=bt2020:color_trc=" + firstTransfer + ":colorspace=bt2020nc:range=tv"
                : "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv";
    graph.push_back("[joined]" + colorTags + "[vout]");

    std::string filterGraph;
    for (const std::string& entry : graph) filterGraph += (filterGraph.empty() ? "" : ";") + entry;
    appendArguments(arguments, {"-filter_complex", filterGraph, "-map", "[vout]"});
    if (withAudio) {
        appendArguments(arguments, {"-map", "[aout]"});
        // A shared format scales the 256 kb/s stereo rate to its channel count; the fallback
        // format is stereo and takes 256 as it is.
        appendArguments(arguments, aacArguments(target.shared ? perChannelBitRate(256, *target.shared) : 256));
    }
    // Clips can have different frame rates, and variable timing lets each keep its own instead of
    // repeating or dropping frames.
    appendArguments(arguments, {"-fps_mode:v", "vfr"});
    // Passing the first stream leads to 10-bit HEVC for HDR, and passing none leads to H.264.
    // ProRes is allowed but not chosen, as the target is MP4.
    appendArguments(arguments, videoEncoderArguments(keepHDR ? std::optional<MediaStream>(first.video) : std::nullopt,
                                                     ContainerFamily::mp4, 70, true));
    if (!keepHDR) appendArguments(arguments, {"-g", number(keyframeInterval(first.video.frameRate))});
    // The container options are worked out from the first clip's probe alone.
    appendArguments(arguments, containerArguments(first.probe, true, true, true));

    // total is the sum of the clip lengths used in the trim filters, so it is the length expected
    // of the result; the encoder run and the check after it both use it.
    runEncoder(runner, arguments, output, workspace, progress, total);
    verifyDecodedLength(std::nullopt, false, std::nullopt, total);
}

}  // namespace tamarindle
