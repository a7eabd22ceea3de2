/*
 * Runs one media tool on a source file and holds the helpers its steps share. run() checks for
 * cancellation, updates the probe and then hands over to the step for `kind`. The helpers derive
 * ffmpeg arguments, the container family and the subtitle choice from that probe and the target
 * format, and verifyDecodedLength compares a finished output with the length expected of it. What
 * was left out on the way is added to `notices`.
 */
#include "engines/media/MediaToolJob.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "core/SecondsFormat.h"
#include "engines/media/DecodedLength.h"

namespace tamarindle {

namespace {

std::string number(std::int64_t value) { return formatInteger(value); }

}  // namespace

void MediaToolJob::run() {
    // The tools that copy or rewrite a file themselves start no helper that
    // would notice a cancellation.
    if (const auto& token = runner.cancellation()) token->check();
    // Done before the dispatch because the argument builders and length checks read `probe`. A job
    // without probe JSON keeps its probe as it is.
    if (!json.empty()) probe = withHeldLengths(std::move(probe), runner, source, workspace);
    switch (kind) {
    case ToolKind::compress:
        if (format.category() == "Audio")
            compressAudio();
        else
            compressVideo();
        return;
    case ToolKind::removeMetadata: removeMetadata(); return;
    case ToolKind::muteVideo: muteVideo(); return;
    case ToolKind::normalizeAudio: normalizeAudio(); return;
    case ToolKind::trimVideo: trimVideo(); return;
    case ToolKind::trimAudio: trimAudio(); return;
    case ToolKind::audioChannels: audioChannels(); return;
    case ToolKind::changeVideoSpeed: changeSpeed(); return;
    case ToolKind::videoSnapshots: snapshots(); return;
    case ToolKind::cropVideo: cropVideo(); return;
    case ToolKind::splitVideo: splitVideo(); return;
    case ToolKind::joinVideos: joinVideos(); return;
    case ToolKind::audioToVideo: audioToVideo(); return;
    // An unlisted kind has to throw: returning would look like success although no output was
    // written.
    default: throw ConversionFailure::invalid("This media tool is not supported.");
    }
}

// WebM depends on the tool: muting or removing metadata uses the Matroska family, while trimming,
// for example, uses MP4. Formats not named here, audio ones included, count as MP4.
ContainerFamily MediaToolJob::containerFamily(FileFormat format, ToolKind kind) {
    switch (format) {
    case FileFormat::mov: return ContainerFamily::quickTime;
    case FileFormat::mkv: return ContainerFamily::matroska;
    case FileFormat::webm:
        return kind == ToolKind::removeMetadata || kind == ToolKind::muteVideo ? ContainerFamily::matroska
                                                                               : ContainerFamily::mp4;
    default: return ContainerFamily::mp4;
    }
}

std::string_view MediaToolJob::familyExtension(ContainerFamily family) {
    switch (family) {
    case ContainerFamily::quickTime: return "mov";
    case ContainerFamily::matroska: return "mkv";
    case ContainerFamily::mp4: break;
    }
    return "mp4";
}

// Without `file` the job's own output is checked. Missing video is reported before any length is
// compared, so an output holding only sound fails even when its length is right.
void MediaToolJob::verifyDecodedLength(const std::optional<std::filesystem::path>& file, bool measurePackets,
                                       const std::optional<std::string>& streamSelector, double expected) const {
    const std::filesystem::path checked = file ? *file : output;
    const MediaProbe result(runner.probe(checked, workspace));
    const bool holdsVideo =
        kind == ToolKind::audioToVideo || (format.category() == "Video" && probe.firstVideoStream());
    if (holdsVideo && !result.firstVideoStream()) throw missingVideoFailure();
    double decoded = result.duration;
    // Measuring packets takes another pass over the file, so it is left out up to one second,
    // where the comparison accepts any length. Without a given selector the first video stream is
    // measured, else the first audio stream.
    if (measurePackets && expected > 1.0) {
        const std::string selector = streamSelector ? *streamSelector : result.firstVideoStream() ? "v:0" : "a:0";
        decoded = packetSpan(runner, checked, workspace, selector);
    }
    verifyDecodedLength(decoded, expected);
}

void MediaToolJob::verifyDecodedLength(double decoded, double expected) const {
    if (expected <= 1.0) return;
    // An output cut off before its end (a trailer that could not be written)
    // states no length: it is not a finished run.
    if (!(decoded > 0)) throw unreadableLengthFailure(expected);
    // An MP3 without a frame count in its header has only an estimated length, which cannot prove
    // the output short. The test comes after the one above, so an output with no length still
    // fails for such a source.
    if (probe.formatName == "mp3" && !hasMP3FrameCountHeader(source)) return;
    if (decodesShort(expected, decoded)) throw decodedShortFailure(expected, decoded);
}

// mkdir also fails when the folder exists, so results are not mixed into an older one, and the
// parent must be there already.
void MediaToolJob::createOutputFolder() const {
    if (::mkdir(output.c_str(), 0777) != 0) {
        // Saved at once, since building the path string could change errno.
        const int error = errno;
        throw posixFailure(error, output.string());
    }
}

// Text subtitles are carried into every family, bitmap ones only into Matroska.
// noteDroppedSubtitles relies on this being a subset of the probe's subtitle streams.
std::vector<MediaStream> MediaToolJob::carriedSubtitleStreams() const {
    const bool matroska = containerFamily() == ContainerFamily::matroska;
    std::vector<MediaStream> carried;
    for (const MediaStream& stream : probe.subtitleStreams())
        if (isTextSubtitleCodec(stream.codec) || (matroska && isBitmapSubtitleCodec(stream.codec)))
            carried.push_back(stream);
    return carried;
}

void MediaToolJob::noteDroppedSubtitles() {
    // Both sizes are made signed before subtracting. Two text tracks and one bitmap track going to
    // MP4 give 3 - 2 = 1 and the singular wording.
    const std::int64_t dropped =
        std::int64_t(probe.subtitleStreams().size()) - std::int64_t(carriedSubtitleStreams().size());
    if (dropped <= 0) return;
    std::string container(familyExtension(containerFamily()));
    std::transform(container.begin(), container.end(), container.begin(),
                   [](unsigned char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c); });
    notices.push_back(number(dropped) + " image-based subtitle track" + (dropped == 1 ? "" : "s") +
                      " can’t be stored in " + container + " and " + (dropped == 1 ? "was" : "were") + " left out.");
}

// `duration` is the end on the output's timeline, after the speed change, and cuts cues that would
// run past it. At speed 2 with a limit of 10 s and millisecond ticks, a cue at 18000 lasting 3000
// moves to 9000 and would last 1500; min(1500, max(1, 10000 - 9000)) leaves 1000. A cue starting
// beyond the limit keeps 1 tick.
std::optional<std::string> subtitleTimingFilter(std::optional<double> duration, double speed) {
    if (speed == 1 && !duration) return std::nullopt;
    const std::string s = formatSignedSeconds(speed);
    std::string durationTerm = speed == 1 ? "DURATION" : "DURATION/" + s;
    const std::string ptsTerm = speed == 1 ? "PTS" : "PTS/" + s;
    // The backslashes escape the commas inside the filter's option.
    if (duration)
        durationTerm = "min(" + durationTerm + "\\,max(1\\," + formatSignedSeconds(*duration) + "/TB-" + ptsTerm + "))";
    // setts is a bitstream filter: it rewrites packet times without decoding. Presentation and
    // decoding times are divided alike so that they stay in step.
    std::string filter = "setts=duration=" + durationTerm;
    if (speed != 1) filter += ":pts=PTS/" + s + ":dts=DTS/" + s;
    return filter;
}

// Works in kbit/s on a stereo scale: mono is doubled, and surround is reduced to two of its main
// channels. 5.1 at 448 gives 2 * 448 / 5 = 179.2 and so the 192 step. An unknown rate gives 256 or
// the floor, whichever is higher.
std::int64_t matchedAudioBitrate(const MediaStream& stream, std::int64_t floor) {
    if (stream.bitRate < 1) return std::max<std::int64_t>(floor, 256);
    double k = double(stream.bitRate) / 1000;
    if (stream.channels == 1)
        k = 2 * k;
    else if (stream.channels >= 3)
        k = 2 * k / double(stream.mainChannelCount());
    // Leaves room for a rate slightly above a step: 256.9 becomes 255.9 and stays at 256 instead
    // of rising to 320.
    k -= 1;
    std::int64_t chosen = 320;
    for (std::int64_t rung : {192, 224, 256, 320}) {
        if (double(rung) >= k) {
            chosen = rung;
            break;
        }
    }
    return std::max(floor, chosen);
}

// Returns the codec arguments first and the audio filters second. The WAV, AIFF, FLAC and ALAC
// branches return no filter, while MP3 and AAC get the resampler when nearestSampleRate yields a
// rate.
std::pair<ArgumentList, ArgumentList> MediaToolJob::audioOutputArguments(const MediaStream& stream,
                                                                         std::int64_t channels) const {
    ArgumentList resampler;
    if (const auto rate = nearestSampleRate(stream.sampleRate)) resampler.push_back(resamplerFilter(*rate));
    switch (format) {
    case FileFormat::wav:
    case FileFormat::aiff: return {audioCodecArguments(format, 192, stream), {}};
    case FileFormat::flac: {
        ArgumentList codec = audioCodecArguments(FileFormat::flac, 192, stream);
        appendArguments(codec, {"-compression_level", "6"});
        return {codec, {}};
    }
    case FileFormat::mp3:
        return {{"-c:a", "libmp3lame", "-b:a", number(matchedAudioBitrate(stream, 192)) + "k"}, resampler};
    default: break;
    }
    const bool lossless =
        stream.codec == "alac" || stream.codec.starts_with("pcm_") || isLosslessAudioCodec(stream.codec);
    if (format == FileFormat::m4a && lossless) {
        // Any depth other than 16-bit integer is stored as 24-bit ALAC.
        const int depth = sampleDepth(stream) == SampleDepth::int16 ? 16 : 24;
        return {audioStreamArguments(AudioPlan::alac(depth), 0, stream, 0), {}};
    }
    const std::int64_t matched = matchedAudioBitrate(stream, 256);
    const std::int64_t half = matched < 128 ? 64 : matched / 2;
    std::int64_t bitRate = matched;
    // The order matters: a mono source kept mono takes the first branch, and halving applies only
    // when more channels are mixed down to one, for example from 256 to 128.
    if (channels == stream.channels)
        bitRate = perChannelBitRate(matched, stream);
    else if (channels == 1)
        bitRate = half;
    return {aacArguments(bitRate), resampler};
}

ArgumentList MediaToolJob::coverArtArguments() const {
    ArgumentList arguments;
    // The disposition's v:0 counts output streams, unlike the mapped index, which is the source's.
    // The picture is copied without re-encoding, and WAV gets none.
    if (const auto cover = probe.coverArtStream(); cover && format != FileFormat::wav)
        arguments = {"-map", "0:" + number(cover->index), "-c:v", "copy", "-disposition:v:0", "attached_pic"};
    appendArguments(arguments, containerArguments(probe, true, false, format == FileFormat::m4a));
    if (format == FileFormat::mp3) appendArguments(arguments, {"-id3v2_version", "3"});
    return arguments;
}

// AAC is padded to whole frames, and -t stops the output at the real end. Other codecs and
// containers get no limit, nor does a stream of unknown length.
ArgumentList MediaToolJob::exactAudioLengthArguments(const MediaStream& stream) const {
    if (stream.codec != "aac" || !probe.isMP4Family()) return {};
    const auto length = probe.gaplessDuration(stream);
    if (!length) return {};
    return {"-t", formatSeconds(*length)};
}

// Reads the microseconds in ffmpeg's key=value progress output; other keys are ignored, as are
// values such as "N/A". The divisor turns them into a fraction: 30,000,000 over 60,000,000 reports
// 0.5. It must not be 0, which is not checked here.
void MediaToolJob::parseProgressLine(std::string_view line, const ProgressScope& scope, double divisor) {
    constexpr std::string_view prefix = "out_time_us=";
    if (!line.starts_with(prefix)) return;
    const auto value = parseDouble(line.substr(prefix.size()), {.allowPlus = true});
    if (value && std::isfinite(*value) && *value >= 0) scope.report(*value / divisor);
}

}  // namespace tamarindle
