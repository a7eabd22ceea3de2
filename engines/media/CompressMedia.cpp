// The compress tool for audio and video files: a smaller file in the same
// format.
#include <algorithm>
#include <cmath>

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "engines/media/MediaToolJob.h"
#include "engines/media/RunEncoder.h"

namespace tamarindle {

namespace {

std::string number(std::int64_t value) { return formatInteger(value); }

// A double in its shortest form, with at least one fractional digit: "96.0",
// "44.1", "22.05".
std::string decimalText(double value) {
    // The letters in the set catch exponents, "inf" and "nan", which stay as they are; only a
    // plain whole number such as "96" gets the extra ".0".
    std::string text = formatShortest(value);
    if (text.find_first_of(".eEni") == std::string::npos) text += ".0";
    return text;
}

// AAC for one audio stream inside a compressed video: 64 kb/s per main
// channel, 128 for stereo or an unknown layout.
std::int64_t videoAudioBitRate(const MediaStream& stream) {
    // The unknown layout is tested first so that a channel count of 0 does not reach the
    // multiplication. A main channel count of 5 gives 320.
    if (stream.channels < 1 || stream.channels == 2) return 128;
    if (stream.channels == 1) return 64;
    return 64 * stream.mainChannelCount();
}

}  // namespace

// Picks a route by format: WAV and AIFF are copied with a notice, FLAC is encoded again as FLAC,
// and the rest get a lossy encode at a target rate unless the source is already close to it.
void MediaToolJob::compressAudio() {
    const std::optional<MediaStream> chosen = probe.chosenAudioStream(std::nullopt);
    if (!chosen) throw ConversionFailure::invalid("This file has no audio track.");
    const MediaStream& stream = *chosen;

    if (format == FileFormat::wav || format == FileFormat::aiff) {
        notices.push_back(format.displayName() +
                          " audio is uncompressed. Convert it to FLAC (lossless) or M4A to make it smaller.");
        std::filesystem::copy_file(source, output);
        return;
    }

    if (format == FileFormat::flac) {
        ArgumentList arguments = {"-i", source.string(), "-map", "0:" + number(stream.index)};
        appendArguments(arguments, audioCodecArguments(FileFormat::flac, 192, stream));
        // In FLAC the level trades encoding time for size and leaves the samples exact, so this
        // route needs no target rate.
        appendArguments(arguments, {"-compression_level", "8"});
        appendArguments(arguments, coverArtArguments());
        runEncoder(runner, arguments, output, workspace, progress, probe.duration);
        verifyDecodedLength(std::nullopt, false, std::nullopt, probe.duration);
        return;
    }

    // In kb/s, and meant for stereo. M4A adapts it to the layout: mono gets 64 in either mode, and
    // five main channels get 128 * 5 / 2 = 320, or 240 when strong. Other formats keep the stereo
    // figure.
    std::int64_t target = options.strong ? 96 : 128;
    if (format == FileFormat::m4a) {
        if (stream.channels == 1)
            target = 64;
        else if (stream.channels >= 3)
            target = target * stream.mainChannelCount() / 2;
    }
    // A lossy file already near the target would only lose quality.
    if ((stream.codec == "mp3" || stream.codec == "aac") && stream.bitRate >= 1 && stream.bitRate <= target * 1100) {
        // The limit is the target in bits plus a tenth, so 128 kb/s lets a source of up to 140,800
        // b/s through as a copy. A bit rate below 1 tells nothing and goes on to the encode.
        std::filesystem::copy_file(source, output);
        return;
    }

    ArgumentList filters;
    // A value here means that the source's rate has to change; without one the filter list stays
    // empty and no "-af" is passed.
    if (const auto rate = nearestSampleRate(stream.sampleRate)) {
        filters.push_back(resamplerFilter(*rate));
        notices.push_back("Resampled from " + decimalText(double(stream.sampleRate) / 1000) + " kHz to " +
                          decimalText(double(*rate) / 1000) + " kHz, the highest rate " + format.displayName() +
                          " supports.");
    }
    if (stream.codec.starts_with("pcm_") || isLosslessAudioCodec(stream.codec))
        notices.push_back("The Apple Lossless audio was compressed to AAC at " + number(target) +
                          " kb/s, which is not lossless.");

    ArgumentList arguments = {"-i", source.string(), "-map", "0:" + number(stream.index)};
    if (!filters.empty()) appendArguments(arguments, {"-af", filterChain(filters)});
    if (format == FileFormat::mp3)
        appendArguments(arguments, {"-c:a", "libmp3lame", "-b:a", number(target) + "k"});
    else
        appendArguments(arguments, aacArguments(target));
    appendArguments(arguments, coverArtArguments());
    appendArguments(arguments, exactAudioLengthArguments(stream));
    runEncoder(runner, arguments, output, workspace, progress, probe.duration);
    verifyDecodedLength(std::nullopt, false, std::nullopt, probe.duration);
}

void MediaToolJob::compressVideo() {
    const std::optional<MediaStream> video = probe.firstVideoStream();
    if (!video) throw ConversionFailure::invalid("This file has no video track.");

    std::int64_t width = video->width;
    std::int64_t height = video->height;
    // A quarter turn either way (90, -90, 270) swaps the sides, because ffmpeg by default turns
    // the picture upright before the filters see it, and the scale below must fit that upright
    // frame.
    if (std::abs(video->rotation) % 180 == 90) std::swap(width, height);
    std::optional<std::string> scale;
    if (std::min(width, height) > 1080) {
        // The shorter side becomes 1080 and the other follows, rounded to an even number:
        // 2704x1520 has a factor of about 0.7105, so 1921.26 becomes 1922 and the result is
        // 1922x1080. Smaller frames are not enlarged.
        const double factor = 1080.0 / double(std::min(width, height));
        const auto even = [factor](std::int64_t side) {
            return number(2 * std::int64_t(std::round(double(side) * factor / 2)));
        };
        scale = "scale=" + even(width) + ":" + even(height) + ":flags=lanczos";
    }
    const int quality = options.strong ? 40 : 65;
    const ContainerFamily family = containerFamily();

    std::vector<std::string> filters;
    // Deinterlacing has to come before scaling, which would blend the lines of the two fields and
    // leave nothing to separate.
    if (const auto deinterlace = deinterlaceFilter(*video)) {
        filters.push_back(*deinterlace);
        notices.emplace_back(deinterlacedNotice);
    }
    if (scale) filters.push_back(*scale);
    // Trims an odd side of a frame that was not scaled, so 853x480 becomes 852x480; scaled sides
    // are already even and pass unchanged.
    filters.push_back("crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0");
    if (const auto tag = colorTagFilter(*video)) filters.push_back(*tag);

    ArgumentList arguments;
    // Placed before "-i", "-c:v" selects the decoder of the input; after it, the same option would
    // name the output's encoder.
    if (video->codec == "av1") appendArguments(arguments, {"-c:v", "libdav1d"});
    appendArguments(arguments, {"-i", source.string(), "-map", "0:" + number(video->index)});
    // Counts the output's audio streams, while audio.index is the position in the source: source
    // streams 1 and 3 become output streams 0 and 1. The codec and filter options go by the output
    // number, so it must advance once per mapped stream.
    int k = 0;
    for (const MediaStream& audio : probe.audioStreams()) {
        appendArguments(arguments, {"-map", "0:" + number(audio.index)});
        appendArguments(arguments, aacArguments(videoAudioBitRate(audio), k));
        // Set per stream, since one track may need a new rate while another keeps its own.
        if (const auto rate = nearestSampleRate(audio.sampleRate))
            appendArguments(arguments, {"-filter:a:" + number(k), resamplerFilter(*rate)});
        ++k;
    }
    appendArguments(arguments, subtitleArguments(probe, family, 0));
    noteDroppedSubtitles();
    appendArguments(arguments, {"-vf", filterChain(filters)});
    appendArguments(arguments, frameTimingArguments());
    appendArguments(arguments, videoEncoderArguments(video, family, quality, false));
    const bool matroska = family == ContainerFamily::matroska;
    appendArguments(arguments, containerArguments(probe, true, !matroska, !matroska));
    runEncoder(runner, arguments, output, workspace, progress, probe.duration);
    // Nothing is cut from the timeline, so the output is checked against the source's full
    // duration.
    verifyDecodedLength(std::nullopt, false, std::nullopt, probe.duration);
}

}  // namespace tamarindle
