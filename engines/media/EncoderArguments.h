#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileFormat.h"
#include "engines/media/MediaProbe.h"

// The words of every ffmpeg command the media engine builds: which streams
// are copied into which container, how audio and video are encoded, which
// metadata, subtitles and colour tags are written. Pure functions; each
// returns a fresh argument list (one command-line word per element) that the
// caller appends in its own order.
//
// The encoders are Debian's: libx264 for H.264, libx265 (Main 10) for HEVC,
// prores_ks for ProRes and the native aac encoder for AAC.
namespace tamarindle {

using ArgumentList = std::vector<std::string>;

inline void appendArguments(ArgumentList& list, const ArgumentList& more) {
    list.insert(list.end(), more.begin(), more.end());
}

// Steers stream copy, codec tags and subtitle formats.
enum class ContainerFamily : std::uint8_t {
    mp4 = 0,        // MP4 and M4V
    quickTime = 1,  // MOV
    matroska = 2,   // MKV, and WebM where a tool chooses it
};

// The storage depth class of an audio stream.
enum class SampleDepth : std::uint8_t { int16 = 0, int24 = 1, int32 = 2, float32 = 3, float64 = 4 };

// What happens to one output audio stream.
struct AudioPlan {
    enum class Kind : std::uint8_t { copy, aac, alac };
    Kind kind = Kind::copy;
    int alacBitDepth = 0;  // 16 or 24 for alac, else 0

    static AudioPlan copy() { return {Kind::copy, 0}; }
    static AudioPlan aac() { return {Kind::aac, 0}; }
    static AudioPlan alac(int bitDepth) { return {Kind::alac, bitDepth}; }

    friend bool operator==(const AudioPlan&, const AudioPlan&) = default;
};

// The codec sets that decide how audio and subtitles travel.
bool isLosslessAudioCodec(std::string_view codec);
bool isTextSubtitleCodec(std::string_view codec);
bool isBitmapSubtitleCodec(std::string_view codec);

// Whether a copied video stream keeps its rotation (its display matrix) in
// the family's files: MP4 and QuickTime do, Matroska does not. A rotated
// stream is copied only where it is kept.
bool keepsRotation(ContainerFamily family);
bool canCopyVideo(const MediaStream& stream, ContainerFamily family);
bool canCopyAudio(std::string_view codec, ContainerFamily family);
AudioPlan audioPlan(const MediaStream& stream, ContainerFamily family);

// The supported output rate to resample to for MP3 and AAC, or none when the
// rate needs no change.
std::optional<std::int64_t> nearestSampleRate(std::int64_t rate);
std::string resamplerFilter(std::int64_t rate);

// AAC at the bit rate in kb/s; with an output audio stream number the words
// apply to that stream only ("-c:a:1").
ArgumentList aacArguments(std::int64_t bitRate, std::optional<int> stream = std::nullopt);
// The bit rate in kb/s scaled from stereo to the stream's channel count.
std::int64_t perChannelBitRate(std::int64_t bitRate, const MediaStream& stream);
SampleDepth sampleDepth(const std::optional<MediaStream>& stream);
// The audio codec of a single-stream output of the target format: MP3, PCM
// for WAV and AIFF and FLAC at the source's depth, AAC for anything else.
ArgumentList audioCodecArguments(FileFormat target, std::int64_t bitRate, const std::optional<MediaStream>& stream);
ArgumentList audioStreamArguments(AudioPlan plan, int stream, const MediaStream& audio, std::int64_t bitRate);

ArgumentList containerArguments(const MediaProbe& probe, bool preserveMetadata, bool rewriteQuickTimeKeys,
                                bool quickTimeTarget);
ArgumentList subtitleArguments(const MediaProbe& probe, ContainerFamily family, int input);
// The first video stream copied with every audio stream carried (copied or
// encoded) and the subtitles the family can hold; none when the video cannot
// be copied.
std::optional<ArgumentList> streamCopyArguments(const MediaProbe& probe, ContainerFamily family,
                                                std::int64_t aacBitRate);

// The video encoder for a source stream: ProRes stays ProRes in QuickTime
// when allowed, high-bit-depth and HDR sources get 10-bit HEVC, everything
// else (also no stream) H.264. quality is 0...100, higher is better.
ArgumentList videoEncoderArguments(const std::optional<MediaStream>& stream, ContainerFamily family,
                                   std::optional<int> quality, bool proResAllowed);
// Whether videoEncoderArguments chooses 10-bit HEVC for the stream.
bool encodesWithHEVC(const std::optional<MediaStream>& stream, ContainerFamily family, bool proResAllowed);
// The constant rate factor that stands for a quality of 0...100.
int x264RateFactor(int quality);
int x265RateFactor(int quality);
// Variable frame rate with the encoder taking the demuxer's time base, so
// that frame timing survives a re-encode. Follows the "-vf" filter chain.
ArgumentList frameTimingArguments();

// The filters joined into one chain ("a,b,c").
std::string filterChain(const std::vector<std::string>& filters);
// The deinterlacer for a stream whose field order marks it interlaced; none
// for a progressive one. The encoders write progressive video.
std::optional<std::string> deinterlaceFilter(const MediaStream& stream);
inline constexpr std::string_view deinterlacedNotice =
    "The interlaced video was deinterlaced, as H.264 and HEVC files play back progressively.";

// The colour matrix that ffmpeg's scale filter reads the stream's YUV with
// ("in_color_matrix"): the one it declares, else BT.709 for HD sizes and
// BT.601 below.
std::string scaleColorMatrix(const MediaStream& stream);

// Whether the stream's pictures are coded as RGB (the RGB profiles of H.264
// and HEVC, matrix "gbr"). The encoders take only YUV, so such pictures are
// encoded as BT.709 limited-range YUV and described so.
bool isRGBCoded(const MediaStream& stream);

ArgumentList colorArguments(const MediaStream& stream);
// A "setparams" filter that keeps the source's colour description after
// scaling or cropping; none when the stream has none. For an RGB-coded
// stream it is preceded by the conversion to the YUV it describes.
std::optional<std::string> colorTagFilter(const MediaStream& stream);
// A keyframe every two seconds, 1...600 frames.
std::int64_t keyframeInterval(double frameRate);

}  // namespace tamarindle
