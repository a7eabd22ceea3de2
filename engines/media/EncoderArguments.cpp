/*
 * Turns what a probe says about streams into ffmpeg arguments and filter strings. It decides
 * whether a stream can be copied into the target container, and otherwise picks a codec, sample
 * depth, bit rate and colour tags for encoding it. The results depend on the parameters and the
 * constant tables below, with no state in between. Argument order matters where streams are
 * mapped: options such as "-c:a:1" count output streams, so the counters have to advance in step
 * with the "-map" arguments. Predicates such as encodesWithHEVC are shared, so that separate
 * decisions about one stream agree.
 */
#include "engines/media/EncoderArguments.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/NumberFormat.h"

namespace tamarindle {

namespace {

// The comparison is exact and case-sensitive, so a codec name missing from a table counts as
// unsupported.
template <typename T, std::size_t N>
bool isOneOf(const T& value, const std::array<std::string_view, N>& set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// An entry here lets a stream into Matroska by its codec name alone, without a look at its pixel
// format.
constexpr std::array<std::string_view, 13> copyableMatroskaVideo = {
    "h264", "hevc", "av1", "vp8", "vp9", "mpeg4", "prores", "mpeg2video", "mjpeg", "ffv1", "dnxhd", "theora", "vc1"};
// Serves MP4 and QuickTime alike; QuickTime accepts plain PCM on top of it.
constexpr std::array<std::string_view, 5> copyableMP4Audio = {"aac", "mp3", "alac", "ac3", "eac3"};
constexpr std::array<std::string_view, 10> copyableMatroskaAudio = {"aac",  "mp3",  "alac",   "ac3", "eac3",
                                                                    "opus", "flac", "vorbis", "dts", "truehd"};
// PCM is not listed. audioPlan and sampleDepth test for it separately by its "pcm_" prefix.
constexpr std::array<std::string_view, 10> losslessAudio = {"flac", "alac",   "wavpack", "ape", "tta",
                                                            "mlp",  "truehd", "shorten", "tak", "als"};
// These can be converted into one another, whereas the bitmap kinds below can only be copied.
constexpr std::array<std::string_view, 7> textSubtitles = {"mov_text", "subrip", "srt", "ass", "ssa", "webvtt", "text"};
constexpr std::array<std::string_view, 3> bitmapSubtitles = {"hdmv_pgs_subtitle", "dvd_subtitle", "dvb_subtitle"};
// Must stay in ascending order, because nearestSampleRate does a binary search in it.
constexpr std::array<std::int64_t, 9> outputSampleRates = {8000,  11025, 12000, 16000, 22050,
                                                           24000, 32000, 44100, 48000};

// How the encoders store the pictures of an RGB-coded source: they take
// only YUV.
constexpr std::string_view encodedRGBMatrix = "bt709";
// Matrix and range are used both for the conversion in colorTagFilter and for the tags in
// colorArguments; if the two differed, players would decode wrong colours.
constexpr std::string_view encodedRGBRange = "tv";

// Accepts pcm_s24le, for example, but not pcm_s16le_planar or the two disc formats, which are
// framed differently.
bool isPlainPCM(std::string_view codec) {
    return codec.starts_with("pcm_") && codec.find("planar") == std::string_view::npos && codec != "pcm_dvd" &&
           codec != "pcm_bluray";
}

// `more` is this function's own list, so its strings can be moved out instead of copied.
void append(ArgumentList& list, ArgumentList more) {
    list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

std::string number(std::int64_t value) { return formatInteger(value); }

// ffprobe's ProRes profile names, lower-cased, to prores_ks profiles.
std::string proResProfile(std::string profile) {
    // Lower-cases ASCII by hand, so the locale has no influence: "4444 XQ" becomes "4444 xq" and
    // then the encoder's "4444xq".
    std::transform(profile.begin(), profile.end(), profile.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    if (profile == "proxy" || profile == "lt" || profile == "standard" || profile == "hq" || profile == "4444")
        return profile;
    if (profile == "4444 xq" || profile == "xq") return "4444xq";
    // An empty or unfamiliar profile gets hq.
    return "hq";
}

}  // namespace

bool isLosslessAudioCodec(std::string_view codec) { return isOneOf(codec, losslessAudio); }
bool isTextSubtitleCodec(std::string_view codec) { return isOneOf(codec, textSubtitles); }
bool isBitmapSubtitleCodec(std::string_view codec) { return isOneOf(codec, bitmapSubtitles); }

// Decides two things through canCopyVideo: a rotated stream can be copied into MP4 or QuickTime,
// but has to be encoded for Matroska.
bool keepsRotation(ContainerFamily family) { return family != ContainerFamily::matroska; }

bool canCopyVideo(const MediaStream& stream, ContainerFamily family) {
    // A copied stream would play sideways where its rotation is lost; the
    // encoder writes it upright instead.
    if (stream.rotation % 360 != 0 && !keepsRotation(family)) return false;
    if (family == ContainerFamily::matroska) return isOneOf(stream.codec, copyableMatroskaVideo);
    const std::string& format = stream.pixelFormat;
    // The pixel format counts as well as the codec here: 10-bit H.264 is refused, while 10-bit
    // HEVC passes on the next line.
    if (stream.codec == "h264") return format == "yuv420p" || format == "yuvj420p";
    if (stream.codec == "hevc") return format == "yuv420p" || format == "yuvj420p" || format == "yuv420p10le";
    if (stream.codec == "prores") return family == ContainerFamily::quickTime;
    return false;
}

bool canCopyAudio(std::string_view codec, ContainerFamily family) {
    switch (family) {
    case ContainerFamily::mp4: return isOneOf(codec, copyableMP4Audio);
    case ContainerFamily::quickTime: return isOneOf(codec, copyableMP4Audio) || isPlainPCM(codec);
    case ContainerFamily::matroska: return isOneOf(codec, copyableMatroskaAudio) || isPlainPCM(codec);
    }
    // A family without a case above copies nothing.
    return false;
}

// The order of the tests sets the preference: an untouched copy, then lossless ALAC for a lossless
// source, then AAC. For MP4, pcm_s24le cannot be copied and becomes 24-bit ALAC, while opus
// becomes AAC.
AudioPlan audioPlan(const MediaStream& stream, ContainerFamily family) {
    if (canCopyAudio(stream.codec, family)) return AudioPlan::copy();
    // Depths above 16 bits, 32-bit and floating point included, are all stored with 24.
    if (stream.codec.starts_with("pcm_") || isOneOf(stream.codec, losslessAudio))
        return AudioPlan::alac(sampleDepth(stream) == SampleDepth::int16 ? 16 : 24);
    return AudioPlan::aac();
}

// None means that there is nothing to change: the rate is either already in the table or unknown
// (below 1).
std::optional<std::int64_t> nearestSampleRate(std::int64_t rate) {
    if (rate < 1 || std::binary_search(outputSampleRates.begin(), outputSampleRates.end(), rate)) return std::nullopt;
    // Multiples of 11025 go to 44100, which keeps the ratio simple: 88200 becomes 44100 and 96000
    // becomes 48000.
    if (rate > 48000) return rate % 11025 == 0 ? 44100 : 48000;
    // Takes the next higher rate, so that no bandwidth is lost: 18000 becomes 22050. The result
    // exists because the rate is below 48000 here.
    return *std::upper_bound(outputSampleRates.begin(), outputSampleRates.end(), rate);
}

// The settings after the resampler's name tune swr's own filter, so they belong together with that
// choice. The samples are computed in double precision.
std::string resamplerFilter(std::int64_t rate) {
    return "aresample=osr=" + number(rate) +
           ":resampler=swr:filter_size=256:phase_shift=14:cutoff=0.97:kaiser_beta=16" +
           ":linear_interp=0:exact_rational=1:internal_sample_fmt=dblp";
}

// The bit rate is in kbit/s. Without a stream number the options apply to every audio stream of
// the output; with stream 1 and 160 they read "-c:a:1 aac -b:a:1 160k".
ArgumentList aacArguments(std::int64_t bitRate, std::optional<int> stream) {
    const std::string suffix = stream ? ":" + number(*stream) : std::string();
    return {"-c:a" + suffix, "aac", "-b:a" + suffix, number(bitRate) + "k"};
}

// The given rate is meant for a stereo pair and is scaled to the stream's channels. An unknown
// channel count leaves it as it is.
std::int64_t perChannelBitRate(std::int64_t bitRate, const MediaStream& stream) {
    if (stream.channels < 1 || stream.channels == 2) return bitRate;
    // Mono gets half, but not less than 64: 192 becomes 96, and 96 becomes 64.
    if (stream.channels == 1) return bitRate > 127 ? bitRate / 2 : 64;
    // Multiplying first keeps an odd channel count exact: 160 with 5 main channels gives 400,
    // while 5 / 2 in integers would give 320.
    return bitRate * stream.mainChannelCount() / 2;
}

// Tells how finely an output must store samples to hold what the source has. Without a stream, 16
// bits are assumed.
SampleDepth sampleDepth(const std::optional<MediaStream>& stream) {
    if (!stream) return SampleDepth::int16;
    const std::string& codec = stream->codec;
    if (codec.starts_with("pcm_")) {
        if (codec.starts_with("pcm_f64")) return SampleDepth::float64;
        // The narrower floating-point formats widen to 32 bits, which holds their values exactly.
        if (codec.starts_with("pcm_f32") || codec.starts_with("pcm_f24") || codec.starts_with("pcm_f16"))
            return SampleDepth::float32;
        // 24-bit audio is often carried in 32-bit samples; the raw bit count reveals that, and the
        // output need not be larger.
        if (codec.starts_with("pcm_s32"))
            return stream->bitsPerRawSample == 24 ? SampleDepth::int24 : SampleDepth::int32;
        if (codec.starts_with("pcm_s24")) return SampleDepth::int24;
        return SampleDepth::int16;
    }
    if (isOneOf(codec, losslessAudio)) {
        const std::int64_t bits = stream->bitsPerRawSample;
        if (bits > 24) return SampleDepth::int32;
        if (bits > 16) return SampleDepth::int24;
        // Zero means that the probe gave no bit count; the sample format then decides below, with
        // 32-bit samples taken as 24-bit audio.
        if (bits != 0) return SampleDepth::int16;
        return stream->sampleFormat == "s32" || stream->sampleFormat == "s32p" ? SampleDepth::int24
                                                                               : SampleDepth::int16;
    }
    // Lossy codecs such as aac have no bit depth of their own to preserve.
    return SampleDepth::int16;
}

// The bit rate matters for MP3 and AAC alone. The lossless formats take their precision from
// sampleDepth instead.
ArgumentList audioCodecArguments(FileFormat target, std::int64_t bitRate, const std::optional<MediaStream>& stream) {
    const SampleDepth depth = sampleDepth(stream);
    switch (target) {
    case FileFormat::mp3: return {"-c:a", "libmp3lame", "-b:a", number(bitRate) + "k"};
    case FileFormat::wav: {
        // The depth's numeric value is the index, so this array and the enumerators of SampleDepth
        // must keep the same order; the AIFF table below relies on it too.
        static constexpr std::array<const char*, 5> codecs = {"pcm_s16le", "pcm_s24le", "pcm_s32le", "pcm_f32le",
                                                              "pcm_f64le"};
        // RF64 takes over from plain WAV past 4 GiB.
        return {"-c:a", codecs[std::size_t(depth)], "-rf64", "auto"};
    }
    case FileFormat::aiff: {
        static constexpr std::array<const char*, 5> codecs = {"pcm_s16be", "pcm_s24be", "pcm_s32be", "pcm_f32be",
                                                              "pcm_f64be"};
        // The AIFF muxer leaves out ID3v2 tags unless it is told to write them.
        return {"-c:a", codecs[std::size_t(depth)], "-write_id3v2", "1"};
    }
    case FileFormat::flac:
        if (depth == SampleDepth::int16) return {"-c:a", "flac", "-sample_fmt", "s16"};
        // FLAC gets 24 bits for every depth above 16. The samples travel in 32-bit containers, so
        // the real count is stated separately.
        return {"-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24"};
    // Any other target gets AAC, at the unscaled rate when no stream is known.
    default: return aacArguments(stream ? perChannelBitRate(bitRate, *stream) : bitRate);
    }
}

// `stream` is the position among the output's audio streams, not the index in the source. Each
// option carries it, so streams with different plans can share one output.
ArgumentList audioStreamArguments(AudioPlan plan, int stream, const MediaStream& audio, std::int64_t bitRate) {
    const std::string k = number(stream);
    switch (plan.kind) {
    case AudioPlan::Kind::copy: return {"-c:a:" + k, "copy"};
    case AudioPlan::Kind::aac: return aacArguments(perChannelBitRate(bitRate, audio), stream);
    case AudioPlan::Kind::alac:
        if (plan.alacBitDepth == 16) return {"-c:a:" + k, "alac", "-sample_fmt:a:" + k, "s16p"};
        // The encoder takes 24-bit audio in 32-bit planar samples and needs to be told how many
        // bits count.
        return {"-c:a:" + k, "alac", "-sample_fmt:a:" + k, "s32p", "-bits_per_raw_sample:a:" + k, "24"};
    }
    return {};
}

ArgumentList containerArguments(const MediaProbe& probe, bool preserveMetadata, bool rewriteQuickTimeKeys,
                                bool quickTimeTarget) {
    ArgumentList arguments;
    std::string movflags = "+faststart";
    const auto& tags = probe.formatTags;
    if (!preserveMetadata) {
        // An input of -1 maps nothing, so both tags and chapters are left out.
        arguments = {"-map_metadata", "-1", "-map_chapters", "-1"};
    } else {
        // ffmpeg leaves the creation time out of the tags it copies by itself, so it is passed on
        // explicitly.
        if (auto found = tags.find("creation_time"); found != tags.end())
            append(arguments, {"-metadata", "creation_time=" + found->second});
        // An empty value removes the key: the muxer writes its own.
        for (const char* key : {"major_brand", "minor_version", "compatible_brands", "encoder"})
            if (tags.contains(key)) append(arguments, {"-metadata", std::string(key) + "="});
        const bool hasQuickTimeKeys = std::any_of(tags.begin(), tags.end(), [](const auto& entry) {
            return entry.first.starts_with("com.apple.quicktime.");
        });
        if (rewriteQuickTimeKeys && hasQuickTimeKeys) {
            // Writing the QuickTime keys (use_metadata_tags) writes every key
            // under its own name, so the plain keys move to their QuickTime
            // names, where players look for them.
            movflags = "+faststart+use_metadata_tags";
            for (const char* key :
                 {"title", "artist", "album", "comment", "description", "genre", "copyright", "keywords"}) {
                auto found = tags.find(key);
                const std::string quickTimeKey = std::string("com.apple.quicktime.") + key;
                // A QuickTime key that is already present wins, and the plain key then stays as it
                // is.
                if (found == tags.end() || tags.contains(quickTimeKey)) continue;
                // The plain key is emptied and its value moved: a title of "Trip" yields "title="
                // and "com.apple.quicktime.title=Trip".
                append(arguments,
                       {"-metadata", std::string(key) + "=", "-metadata", quickTimeKey + "=" + found->second});
            }
        }
    }
    // The flags belong to the MP4 and QuickTime muxer, so other targets get just the metadata
    // arguments above.
    if (quickTimeTarget) append(arguments, {"-movflags", movflags});
    return arguments;
}

// Maps the subtitle streams that the container can hold and drops the rest without an error.
ArgumentList subtitleArguments(const MediaProbe& probe, ContainerFamily family, int input) {
    ArgumentList arguments;
    int k = 0;
    for (const MediaStream& stream : probe.subtitleStreams()) {
        std::string codec;
        if (family == ContainerFamily::matroska) {
            // Matroska has no mov_text, so this one text format is converted while the others are
            // copied.
            if (stream.codec == "mov_text")
                codec = "srt";
            else if (isOneOf(stream.codec, textSubtitles) || isOneOf(stream.codec, bitmapSubtitles))
                codec = "copy";
        } else if (isOneOf(stream.codec, textSubtitles)) {
            codec = "mov_text";
        }
        // A skipped stream uses up no output number. For MP4, the streams subrip, dvd_subtitle and
        // ass leave subrip as 0 and ass as 1.
        if (codec.empty()) continue;
        const std::string n = number(k);
        // The map names the stream by its index in the source, the codec option by its position in
        // the output.
        append(arguments, {"-map", number(input) + ":" + number(stream.index), "-c:s:" + n, codec});
        if (family == ContainerFamily::quickTime) append(arguments, {"-tag:s:" + n, "tx3g"});
        ++k;
    }
    return arguments;
}

// None means that the video has to be encoded. The audio does not stand in the way of a copy,
// since each of its streams gets its own plan and may be encoded beside the copied picture.
std::optional<ArgumentList> streamCopyArguments(const MediaProbe& probe, ContainerFamily family,
                                                std::int64_t aacBitRate) {
    const std::optional<MediaStream> video = probe.firstVideoStream();
    if (!video || !canCopyVideo(*video, family)) return std::nullopt;
    ArgumentList arguments = {"-map", "0:" + number(video->index), "-c:v:0", "copy"};
    // Apple's players expect HEVC in these containers under the tag hvc1.
    if (video->codec == "hevc" && family != ContainerFamily::matroska) append(arguments, {"-tag:v:0", "hvc1"});
    int k = 0;
    for (const MediaStream& audio : probe.audioStreams()) {
        append(arguments, {"-map", "0:" + number(audio.index)});
        append(arguments, audioStreamArguments(audioPlan(audio, family), k, audio, aacBitRate));
        // Goes up once per mapped audio stream, which keeps it equal to the stream's number in the
        // output.
        ++k;
    }
    append(arguments, subtitleArguments(probe, family, 0));
    return arguments;
}

// Maps a higher quality to a lower rate factor: 100 gives 12, 0 gives 51, and 50 gives 3150
// hundredths, which rounds up to 32.
int x264RateFactor(int quality) {
    // round(51 - 0.39 × quality) in hundredths, so that halves round exactly.
    const std::int64_t hundredths = 5100 - 39 * std::int64_t(quality);
    // Integer division cuts towards zero, so negative values are rounded by their magnitude. A
    // quality of 140 gives -360, then -4, and is clamped to 0.
    const std::int64_t rounded = hundredths >= 0 ? (hundredths + 50) / 100 : -((-hundredths + 50) / 100);
    return int(std::clamp<std::int64_t>(rounded, 0, 51));
}

// The offset is capped at the end of the scale: quality 50 gives 36, and 0 stays at 51.
int x265RateFactor(int quality) { return std::min(x264RateFactor(quality) + 4, 51); }

namespace {

// ProRes is kept as ProRes when the target is QuickTime and the caller allows it; without a stream
// the answer is no.
bool staysProRes(const std::optional<MediaStream>& stream, ContainerFamily family, bool proResAllowed) {
    return stream && stream->codec == "prores" && family == ContainerFamily::quickTime && proResAllowed;
}

}  // namespace

bool encodesWithHEVC(const std::optional<MediaStream>& stream, ContainerFamily family, bool proResAllowed) {
    return !staysProRes(stream, family, proResAllowed) && stream &&
           (stream->codec == "prores" || stream->needsHighBitDepth());
}

// Has three outcomes: ProRes, 10-bit HEVC or 8-bit H.264. The quality has no effect on ProRes,
// whose profile sets its data rate.
ArgumentList videoEncoderArguments(const std::optional<MediaStream>& stream, ContainerFamily family,
                                   std::optional<int> quality, bool proResAllowed) {
    const bool tagged = family != ContainerFamily::matroska;
    if (staysProRes(stream, family, proResAllowed)) {
        const std::string profile = proResProfile(stream->profile);
        std::string format = "yuv422p10le";
        // The 4444 profiles keep full colour resolution, and an alpha channel if the source has
        // one; the others are 4:2:2.
        if (profile == "4444" || profile == "4444xq")
            format = stream->pixelFormat.starts_with("yuva") ? "yuva444p10le" : "yuv444p10le";
        ArgumentList arguments = {"-c:v", "prores_ks", "-profile:v", profile, "-pix_fmt", format};
        append(arguments, colorArguments(*stream));
        return arguments;
    }

    ArgumentList arguments;
    const bool hevc = encodesWithHEVC(stream, family, proResAllowed);
    if (hevc) {
        arguments = {"-c:v", "libx265", "-profile:v", "main10", "-pix_fmt", "yuv420p10le"};
        if (tagged) append(arguments, {"-tag:v", "hvc1"});
        // x265 prints its settings on the error output, which would bury the
        // lines a failure is classified from.
        append(arguments, {"-x265-params", "log-level=error"});
    } else {
        arguments = {"-c:v", "libx264", "-preset", "medium", "-pix_fmt", "yuv420p"};
        if (tagged) append(arguments, {"-tag:v", "avc1"});
    }
    // Without a stream, neither a keyframe distance nor colour tags are set, and the encoder's
    // defaults apply.
    if (stream) {
        append(arguments, {"-g", number(keyframeInterval(stream->frameRate))});
        append(arguments, colorArguments(*stream));
    }
    // The two encoders need different factors for a similar picture: quality 50 means 32 for H.264
    // and 36 for HEVC. Without a quality, the encoder uses its own default.
    if (quality) append(arguments, {"-crf", number(hevc ? x265RateFactor(*quality) : x264RateFactor(*quality))});
    return arguments;
}

// Keeps the frames' own times: vfr avoids repeating frames to fill a constant rate, and -1 takes
// over the source's time base, so times are not rounded to a frame rate.
ArgumentList frameTimingArguments() { return {"-fps_mode:v", "vfr", "-enc_time_base:v", "-1"}; }

// An empty list gives an empty string; "bwdif" and "scale" give "bwdif,scale".
std::string filterChain(const std::vector<std::string>& filters) {
    std::string chain;
    for (const std::string& filter : filters) chain += (chain.empty() ? "" : ",") + filter;
    return chain;
}

std::optional<std::string> deinterlaceFilter(const MediaStream& stream) {
    const std::string& order = stream.fieldOrder;
    // These four are the interlaced orders; a progressive, unknown or empty order needs no filter.
    if (order != "tt" && order != "bb" && order != "tb" && order != "bt") return std::nullopt;
    // send_frame puts out one frame per input frame, so the frame rate stays the same, and frames
    // not marked as interlaced pass through unchanged.
    return "bwdif=mode=send_frame:parity=auto:deint=interlaced";
}

// Translates the probe's names into those that the scale filter knows.
std::string scaleColorMatrix(const MediaStream& stream) {
    const std::string& space = stream.colorSpace;
    if (space == "bt709") return "bt709";
    if (space == "smpte170m" || space == "bt470bg") return "bt601";
    if (space == "bt2020nc" || space == "bt2020c") return "bt2020";
    if (space == "smpte240m" || space == "fcc") return space;
    // An untagged picture is judged by its size, as players commonly do: 1280x720 counts as bt709,
    // 720x576 as bt601.
    return stream.width > 1279 || stream.height >= 720 ? "bt709" : "bt601";
}

bool isRGBCoded(const MediaStream& stream) {
    return stream.colorSpace == "gbr" || stream.pixelFormat.starts_with("gbr");
}

// For an RGB source, matrix and range are replaced by those of the encoded YUV, while primaries
// and transfer still hold. Unknown values are left out rather than guessed.
ArgumentList colorArguments(const MediaStream& stream) {
    ArgumentList arguments;
    const bool rgb = isRGBCoded(stream);
    const std::string space = rgb ? std::string(encodedRGBMatrix) : stream.colorSpace;
    const std::string range = rgb ? std::string(encodedRGBRange) : stream.colorRange;
    if (!stream.colorPrimaries.empty()) append(arguments, {"-color_primaries", stream.colorPrimaries});
    if (!stream.colorTransfer.empty()) append(arguments, {"-color_trc", stream.colorTransfer});
    if (!space.empty()) append(arguments, {"-colorspace", space});
    if (!range.empty()) append(arguments, {"-color_range", range});
    return arguments;
}

std::optional<std::string> colorTagFilter(const MediaStream& stream) {
    if (isRGBCoded(stream)) {
        // The RGB pictures become YUV with the matrix and range they are
        // then tagged with.
        MediaStream encoded = stream;
        encoded.colorSpace = encodedRGBMatrix;
        encoded.colorRange = encodedRGBRange;
        // Together with the new matrix this makes isRGBCoded false for the copy, which ends the
        // recursion below after one step.
        encoded.pixelFormat.clear();
        // The inner call has a matrix and a range to write, so its result is present and may be
        // dereferenced. With no other tags this gives
        // "scale=out_color_matrix=bt709:out_range=tv,setparams=colorspace=bt709:range=tv".
        return "scale=out_color_matrix=" + encoded.colorSpace + ":out_range=" + encoded.colorRange + "," +
               *colorTagFilter(encoded);
    }
    std::string parts;
    auto add = [&parts](std::string_view name, const std::string& value) {
        if (value.empty()) return;
        if (!parts.empty()) parts += ':';
        parts.append(name).append("=").append(value);
    };
    add("color_primaries", stream.colorPrimaries);
    add("color_trc", stream.colorTransfer);
    add("colorspace", stream.colorSpace);
    add("range", stream.colorRange);
    if (parts.empty()) return std::nullopt;
    // setparams changes the tags on the frames and leaves their pixels alone.
    return "setparams=" + parts;
}

// Sets a keyframe about every two seconds, so that seeking stays quick: 29.97 frames per second
// give 60. An unknown rate also gives 60.
std::int64_t keyframeInterval(double frameRate) {
    double frames = std::isfinite(frameRate) && frameRate > 0 ? std::round(2 * frameRate) : 60;
    // The limits matter for extreme rates: 0.2 frames per second would round to 0 and becomes 1,
    // and anything above 300 stops at 600.
    return std::int64_t(std::clamp(frames, 1.0, 600.0));
}

}  // namespace tamarindle
