// Re-encoding one segment of a video with its audio and subtitles, shared by
// the tools that cut or retime a video, and the trim-video tool.
#include <algorithm>
#include <cmath>

#include "core/ConversionFailure.h"
#include "core/ConversionSettings.h"
#include "core/NumberFormat.h"
#include "core/SecondsFormat.h"
#include "core/Uuid.h"
#include "engines/media/AnalysisRun.h"
#include "engines/media/MediaToolJob.h"
#include "engines/media/RunEncoder.h"

namespace tamarindle {

namespace {

// The subtitle codec a segment's output gets for the stream: "copy" when the
// stream already has the container's codec (MP4 and MOV hold mov_text,
// Matroska holds anything but mov_text), otherwise the encoder to convert to.
std::string segmentSubtitleCodec(const MediaStream& stream, ContainerFamily family) {
    if (family == ContainerFamily::matroska) return stream.codec == "mov_text" ? "srt" : "copy";
    return stream.codec == "mov_text" ? "copy" : "mov_text";
}

// Whether ffprobe finds any packet in the file; a missing or failing ffprobe
// finds none.
bool hasPackets(const EngineRunner& runner, const std::filesystem::path& file, const std::filesystem::path& workspace) {
    try {
        bool found = false;
        // The csv form prints bare values without section names, so any line handed over stands
        // for a packet.
        scanWithFFprobe(runner, {"-v", "error", "-show_entries", "packet=pts", "-of", "csv=p=0"}, file, workspace,
                        [&found](const std::string&) { found = true; });
        return found;
    } catch (const ConversionFailure& failure) {
        // A cancellation must get through. Swallowed here, it would read as "no packets" and the
        // job would go on without subtitles.
        if (failure.isCancelled()) throw;
    } catch (const std::filesystem::filesystem_error&) {
    }
    return false;
}

// A new name for a file of subtitle streams in the workspace.
std::filesystem::path subtitleSideFile(const std::filesystem::path& workspace, bool matroska) {
    // The random part keeps the files apart when one job writes two: first the converted
    // subtitles, then the retimed ones.
    return workspace / ("subtitles-" + Uuid::random().text() + (matroska ? ".mkv" : ".mp4"));
}

// atempo takes factors from 0.5 to 2 only: larger changes are chained.
std::vector<std::string> tempoFilters(double speed) {
    // The stages multiply to the speed: 5 becomes 2, 2 and 1.25, and 0.2 becomes 0.5, 0.5 and 0.8.
    // The speed must be finite and above 0, since dividing 0 or infinity never brings it into the
    // range; segmentArguments checks this before calling.
    std::vector<std::string> filters;
    double rest = speed;
    while (rest < 0.5 || rest > 2.0) {
        const double stage = rest < 0.5 ? 0.5 : 2.0;
        filters.push_back("atempo=" + formatFixed(stage, 6));
        rest /= stage;
    }
    filters.push_back("atempo=" + formatSignedSeconds(rest));
    return filters;
}

bool isLosslessOrPCM(const MediaStream& stream) {
    return stream.codec.starts_with("pcm_") || isLosslessAudioCodec(stream.codec);
}

}  // namespace

std::pair<double, double> validatedTimeRange(const ToolOptions& options, double duration) {
    const double start = options.start;
    // A stored end of 0 means the end of the file.
    const double end = options.end == 0 ? duration : options.end;
    // An end of 10.0005 on a 10 s file passes and is returned as 10. The start is compared with
    // that capped end, so 10 to 10.0005 is refused instead of becoming an empty range.
    const bool valid = std::isfinite(duration) && duration > 0 && std::isfinite(start) && std::isfinite(end) &&
                       start >= 0 && end <= duration + 0.001 && start < std::min(end, duration);
    if (!valid) throw ConversionFailure::invalid("Choose a positive time range inside the file’s duration.");
    return {start, std::min(end, duration)};
}

int segmentQuality(ConversionQuality quality) {
    switch (quality) {
    case ConversionQuality::compact: return 45;
    case ConversionQuality::balanced: return 70;
    case ConversionQuality::high: break;
    }
    // Also the answer for a value outside the enumeration.
    return 85;
}

ArgumentList segmentAudioArguments(const MediaStream& audio, int k, ContainerFamily family) {
    if (!isLosslessOrPCM(audio)) {
        // Counts 128 for each main channel, so five of them give 640. An unknown channel count is
        // treated as stereo.
        std::int64_t bitRate = 128 * audio.mainChannelCount();
        if (audio.channels < 1 || audio.channels == 2)
            bitRate = 256;
        else if (audio.channels == 1)
            bitRate = 128;
        return aacArguments(bitRate, k);
    }
    // Everything that is not 16-bit is kept at 24 bits.
    const int depth = sampleDepth(audio) == SampleDepth::int16 ? 16 : 24;
    const std::string n = formatInteger(k);
    // PCM stays in its own codec where the container can hold it. Otherwise Matroska gets FLAC,
    // which ends at 8 channels, and what remains becomes ALAC: MP4 in general, ALAC sources in
    // Matroska, and streams with more channels.
    if (family != ContainerFamily::mp4) {
        if (audio.codec.starts_with("pcm_") && canCopyAudio(audio.codec, family)) return {"-c:a:" + n, audio.codec};
        if (family == ContainerFamily::matroska && audio.codec != "alac" && audio.channels <= 8) {
            if (depth == 16) return {"-c:a:" + n, "flac", "-sample_fmt:a:" + n, "s16"};
            // FLAC carries 24-bit sound in 32-bit samples, so the true depth has to be stated
            // separately.
            return {"-c:a:" + n, "flac", "-sample_fmt:a:" + n, "s32", "-bits_per_raw_sample:a:" + n, "24"};
        }
    }
    return audioStreamArguments(AudioPlan::alac(depth), k, audio, 0);
}

SubtitleSegment MediaToolJob::extractSubtitleSegment(double start, std::optional<double> length) const {
    const ContainerFamily family = containerFamily();
    const std::vector<MediaStream> carried = carriedSubtitleStreams();
    const bool converted = std::any_of(carried.begin(), carried.end(), [family](const MediaStream& stream) {
        return segmentSubtitleCodec(stream, family) != "copy";
    });
    // An input seek would lose the subtitles, and the encode may only copy
    // them: its timing filter holds back one packet, which ffmpeg flushes for
    // copied streams alone, so an encoded stream would lose its last cue.
    if (carried.empty() || (start <= 0 && !converted)) return {};

    const bool matroska = family == ContainerFamily::matroska;
    const std::filesystem::path file = subtitleSideFile(workspace, matroska);
    ArgumentList arguments;
    // A seek before "-i" moves the input, and times then count from the seek point. Cutting 20 to
    // 30 s therefore takes "-ss 20" here and "-t 10" below.
    if (start > 0) arguments = {"-ss", formatSeconds(start)};
    appendArguments(arguments, {"-i", source.string()});
    // The side file holds the streams in the order of `carried`. retimedSubtitleSegment and
    // segmentArguments rely on that order when they address them as "s:0", "s:1" and so on.
    for (std::size_t j = 0; j < carried.size(); ++j)
        appendArguments(arguments,
                        {"-map", "0:" + formatInteger(carried[j].index), "-c:s:" + formatInteger(std::int64_t(j)),
                         segmentSubtitleCodec(carried[j], family)});
    // After the input, the same option belongs to the output and counts in the segment's own time.
    appendArguments(arguments, {"-ss", "0"});
    if (length) appendArguments(arguments, {"-t", formatSeconds(*length)});
    appendArguments(arguments, {"-f", matroska ? "matroska" : "mp4", file.string()});
    runner.ffmpegWithoutProgress(arguments, workspace);

    // A range without any cue is reported as dropped, so the encode neither opens nor maps the
    // empty file.
    if (!hasPackets(runner, file, workspace)) return {{}, 0, SubtitleSegmentState::dropped};
    // Index 1 holds only if the side file is the first input after the source. trimVideo adds no
    // other; retimedSubtitleSegment puts the caller's index in its place.
    return {{"-i", file.string()}, 1, SubtitleSegmentState::extracted};
}

// Works in up to two passes: extractSubtitleSegment converts if a codec needs it, then a copy run
// applies the timing filter. With nothing to convert, the second pass reads the source directly.
SubtitleSegment MediaToolJob::retimedSubtitleSegment(double speed, std::int64_t inputIndex) const {
    const std::vector<MediaStream> carried = carriedSubtitleStreams();
    if (carried.empty()) return {};
    // Streams in another codec are converted into a first side file; the
    // retiming copies them from there.
    SubtitleSegment segment = extractSubtitleSegment(0, std::nullopt);
    if (segment.state == SubtitleSegmentState::dropped) return segment;
    const auto timing = subtitleTimingFilter(std::nullopt, speed);
    const bool extracted = segment.state == SubtitleSegmentState::extracted;
    // Nothing to retime: the source or the converted file serves as it is, the latter under the
    // index the caller will give it.
    if (!timing) {
        if (extracted) segment.inputIndex = inputIndex;
        return segment;
    }

    const bool matroska = containerFamily() == ContainerFamily::matroska;
    const std::filesystem::path file = subtitleSideFile(workspace, matroska);
    // The segment's arguments are "-i" and the path, so the last one is the side file.
    ArgumentList arguments = {"-i", extracted ? segment.arguments.back() : source.string()};
    for (std::size_t j = 0; j < carried.size(); ++j) {
        const std::string n = formatInteger(std::int64_t(j));
        // The converted file holds just the carried streams and is addressed by position; the
        // source needs its own stream indexes.
        appendArguments(arguments,
                        {"-map", extracted ? "0:s:" + n : "0:" + formatInteger(carried[j].index), "-c:s:" + n, "copy"});
    }
    appendArguments(arguments, {"-bsf:s", *timing, "-f", matroska ? "matroska" : "mp4", file.string()});
    runner.ffmpegWithoutProgress(arguments, workspace);

    if (!hasPackets(runner, file, workspace)) return {{}, 0, SubtitleSegmentState::dropped};
    // The last value marks the times as already divided, so segmentArguments does not divide them
    // again. At speed 2 a cue at 10 s stands at 5 s in this file and would otherwise land at 2.5
    // s.
    return {{"-i", file.string()}, inputIndex, SubtitleSegmentState::extracted, true};
}

// Builds the list in the order ffmpeg needs: options apply to the next file named, so decoder and
// seek options precede the source's "-i", and mappings, codecs and filters follow the last input.
ArgumentList MediaToolJob::segmentArguments(const MediaStream& video, const ArgumentList& beforeInput,
                                            const ArgumentList& extraInputs,
                                            const std::vector<std::string>& videoFilters, std::optional<int> quality,
                                            std::optional<double> speed, const SubtitleSegment& subtitles,
                                            std::optional<double> duration) {
    const ContainerFamily family = containerFamily();
    // A speed that is no factor at all leaves the timing alone.
    const bool retimed = speed && std::isfinite(*speed) && *speed > 0;
    const double factor = retimed ? *speed : 1;

    std::vector<std::string> filters;
    // Deinterlacing goes first, because it needs the untouched lines of both fields; scaling or
    // cropping before it could mix or shift them.
    if (const auto deinterlace = deinterlaceFilter(video)) {
        filters.push_back(*deinterlace);
        notices.emplace_back(deinterlacedNotice);
    }
    filters.insert(filters.end(), videoFilters.begin(), videoFilters.end());
    // Cuts an odd last column or row, so 1921x1081 becomes 1920x1080, as video with halved colour
    // resolution needs even sizes. It follows the caller's filters because they may produce an odd
    // size.
    filters.push_back("crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0");
    if (const auto tag = colorTagFilter(video)) filters.push_back(*tag);

    ArgumentList arguments;
    // Before the input, "-c:v" chooses the decoder; the encoder's own option comes later, among
    // the output options.
    if (video.codec == "av1") arguments = {"-c:v", "libdav1d"};
    appendArguments(arguments, beforeInput);
    appendArguments(arguments, {"-i", source.string()});
    appendArguments(arguments, extraInputs);
    appendArguments(arguments, {"-map", "0:" + formatInteger(video.index)});

    // k numbers the output's audio streams, as the per-stream codec and filter options expect,
    // whatever index the source gives them.
    int k = 0;
    for (const MediaStream& audio : probe.audioStreams()) {
        appendArguments(arguments, {"-map", "0:" + formatInteger(audio.index)});
        appendArguments(arguments, segmentAudioArguments(audio, k, family));
        std::vector<std::string> audioFilters;
        if (retimed) {
            audioFilters = tempoFilters(factor);
            // Placed after the tempo stages, the trim counts in output time: 10 s of sound at
            // speed 4 ends at 2.5 s.
            if (audio.duration > 0) audioFilters.push_back("atrim=duration=" + formatSeconds(audio.duration / factor));
        }
        // Only streams that become AAC are resampled; lossless ones keep their rate.
        if (!isLosslessOrPCM(audio))
            if (const auto rate = nearestSampleRate(audio.sampleRate)) audioFilters.push_back(resamplerFilter(*rate));
        if (!audioFilters.empty())
            appendArguments(arguments, {"-filter:a:" + formatInteger(k), filterChain(audioFilters)});
        ++k;
    }

    const std::vector<MediaStream> carried = carriedSubtitleStreams();
    if (subtitles.state != SubtitleSegmentState::dropped) {
        const bool extracted = subtitles.state == SubtitleSegmentState::extracted;
        for (std::size_t j = 0; j < carried.size(); ++j) {
            const std::string n = formatInteger(std::int64_t(j));
            // The side file holds the streams in the output's codec already.
            appendArguments(arguments, {"-map",
                                        extracted ? formatInteger(subtitles.inputIndex) + ":s:" + n
                                                  : "0:" + formatInteger(carried[j].index),
                                        "-c:s:" + n, extracted ? "copy" : segmentSubtitleCodec(carried[j], family)});
            if (family == ContainerFamily::quickTime) appendArguments(arguments, {"-tag:s:" + n, "tx3g"});
        }
        // For a side file that is already retimed the speed counts as 1, and the filter only ends
        // the cues at `duration`.
        const auto timing = subtitleTimingFilter(duration, subtitles.retimed ? 1 : factor);
        if (timing && !carried.empty()) appendArguments(arguments, {"-bsf:s", *timing});
    }
    noteDroppedSubtitles();

    appendArguments(arguments, {"-vf", filterChain(filters)});
    appendArguments(arguments, frameTimingArguments());
    appendArguments(arguments, videoEncoderArguments(video, family, quality, true));
    const bool matroska = family == ContainerFamily::matroska;
    appendArguments(arguments, containerArguments(probe, true, !matroska, !matroska));
    return arguments;
}

// Cuts by re-encoding, so the range need not begin at a keyframe. The subtitles are prepared
// first, because the encode takes both its extra input and its mappings from them.
void MediaToolJob::trimVideo() {
    const std::optional<MediaStream> video = probe.firstVideoStream();
    if (!video) throw ConversionFailure::invalid("This file has no video track.");
    const auto [start, end] = validatedTimeRange(options, probe.duration);
    const double length = end - start;
    const SubtitleSegment subtitles = extractSubtitleSegment(start, length);
    ArgumentList beforeInput;
    if (start > 0) beforeInput = {"-ss", formatSeconds(start)};
    const int quality = segmentQuality(ConversionSettings::defaults(format).quality);
    ArgumentList arguments =
        segmentArguments(*video, beforeInput, subtitles.arguments, {}, quality, std::nullopt, subtitles, length);
    // Added after all inputs, so it limits the output. The subtitle filter got the same length
    // through segmentArguments.
    appendArguments(arguments, {"-t", formatSeconds(length)});
    runEncoder(runner, arguments, output, workspace, progress, length);
    // One probe of the result reads its length and the first packet of its
    // video stream (only that one is read): a range between two frames
    // encodes into a file with sound alone.
    const nlohmann::json result = runner.probe(
        output, workspace, {"-select_streams", "v:0", "-read_intervals", "%+#1", "-show_entries", "packet=pts"});
    // The length check below cannot replace this one: sound alone may fill the whole range and
    // pass it.
    const auto packets = result.find("packets");
    if (packets == result.end() || !packets->is_array() || packets->empty())
        throw ConversionFailure::invalid("The chosen range holds no video frame. Choose a longer range.");
    verifyDecodedLength(MediaProbe(result).duration, length);
}

}  // namespace tamarindle
