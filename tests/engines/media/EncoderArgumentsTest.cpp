/*
 * Pins down the ffmpeg arguments that are worked out from probed streams: what can be copied,
 * which encoder takes the rest, and how metadata, subtitles and colours are passed on. No process
 * is started; streams are built by small helpers or parsed from probe JSON, and argument lists are
 * compared as one line of text, so the order of the words counts too. Most tests walk a table
 * whose rows show a rule or its limits. The low-level rules for bit rates, rate factors and
 * keyframes have tables of their own and appear again inside the full argument lists, so changing
 * one of them affects several tests.
 */
#include "engines/media/EncoderArguments.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

using nlohmann::json;
using F = ContainerFamily;

// Sets only what the copy and encoder choices look at first; rotation, frame rate and colour tags
// keep their defaults until a test fills them in.
MediaStream video(std::string codec, std::string pixelFormat, std::string profile = "") {
    MediaStream s;
    s.type = "video";
    s.codec = std::move(codec);
    s.pixelFormat = std::move(pixelFormat);
    s.profile = std::move(profile);
    return s;
}

// An empty layout or sample format and 0 raw bits mean that the probe did not tell, which makes
// sampleDepth fall back on its other sources.
MediaStream audio(std::string codec, std::int64_t channels = 2, std::string layout = "",
                  std::int64_t bitsPerRawSample = 0, std::string sampleFormat = "") {
    MediaStream s;
    s.type = "audio";
    s.codec = std::move(codec);
    s.channels = channels;
    s.channelLayout = std::move(layout);
    s.bitsPerRawSample = bitsPerRawSample;
    s.sampleFormat = std::move(sampleFormat);
    return s;
}

// Word boundaries are lost: the lists {"a b"} and {"a", "b"} give the same text. A blank after
// "major_brand=" in an expected line is thus the separator that follows an empty value.
std::string joined(const ArgumentList& list) {
    std::string text;
    for (const auto& word : list) text += (text.empty() ? "" : " ") + word;
    return text;
}

MediaStream rotated(MediaStream stream, std::int64_t degrees) {
    stream.rotation = degrees;
    return stream;
}

// Whether a stream can be copied depends on codec, pixel format and target together. H.264 and
// HEVC go into the MP4 family only as 4:2:0, with 8 or 10 bits in these rows, while Matroska also
// takes 4:4:4 and 4:2:2. ProRes fits QuickTime but not MP4, and raw video is copied nowhere. A
// rotation of 360 degrees counts as none, so that stream may still go into Matroska.
TEST(EncoderArguments, CopyDecisions) {
    struct VideoCase {
        MediaStream stream;
        bool mp4, quickTime, matroska;
    };
    const VideoCase videos[] = {
        // Matroska would lose the rotation of a phone video.
        {rotated(video("h264", "yuv420p"), -90), true, true, false},
        {rotated(video("hevc", "yuv420p"), 180), true, true, false},
        {rotated(video("h264", "yuv420p"), 360), true, true, true},
        {video("h264", "yuv420p"), true, true, true},
        {video("h264", "yuvj420p"), true, true, true},
        {video("h264", "yuv444p"), false, false, true},
        {video("hevc", "yuv420p10le"), true, true, true},
        {video("hevc", "yuv422p10le"), false, false, true},
        {video("prores", "yuv422p10le"), false, true, true},
        {video("vp9", "yuv420p"), false, false, true},
        {video("av1", "yuv420p"), false, false, true},
        {video("rawvideo", "yuv420p"), false, false, false},
    };
    for (const VideoCase& c : videos) {
        SCOPED_TRACE(c.stream.codec + " " + c.stream.pixelFormat + " " + std::to_string(c.stream.rotation));
        EXPECT_EQ(canCopyVideo(c.stream, F::mp4), c.mp4);
        EXPECT_EQ(canCopyVideo(c.stream, F::quickTime), c.quickTime);
        EXPECT_EQ(canCopyVideo(c.stream, F::matroska), c.matroska);
    }

    struct AudioCase {
        const char* codec;
        bool mp4, quickTime, matroska;
    };
    // A name that starts with "pcm_" is not enough: the planar, DVD and Blu-ray forms are refused
    // everywhere, while plain PCM is refused only by MP4.
    const AudioCase audios[] = {
        {"aac", true, true, true},          {"mp3", true, true, true},
        {"eac3", true, true, true},         {"pcm_s16le", false, true, true},
        {"pcm_f32be", false, true, true},   {"pcm_s16le_planar", false, false, false},
        {"pcm_dvd", false, false, false},   {"pcm_bluray", false, false, false},
        {"opus", false, false, true},       {"flac", false, false, true},
        {"dts", false, false, true},        {"wmav2", false, false, false},
    };
    for (const AudioCase& c : audios) {
        SCOPED_TRACE(c.codec);
        EXPECT_EQ(canCopyAudio(c.codec, F::mp4), c.mp4);
        EXPECT_EQ(canCopyAudio(c.codec, F::quickTime), c.quickTime);
        EXPECT_EQ(canCopyAudio(c.codec, F::matroska), c.matroska);
    }
}

// The plan is to copy where the container allows it, else to use ALAC for lossless sources and AAC
// for lossy ones. The depth decides the ALAC width, which stops at 24 bits: 32-bit integer and
// float sources also become alac(24).
TEST(EncoderArguments, AudioPlansAndSampleDepths) {
    struct Case {
        MediaStream stream;
        SampleDepth depth;
        AudioPlan mp4, quickTime, matroska;
    };
    // A raw bit count goes before the codec name, so pcm_s32le with 24 raw bits is int24. Without
    // a count, the sample format s32 of FLAC is taken as 24 bits. Lossy codecs count as int16, and
    // so does 8-bit PCM. pcm_dvd can be copied nowhere and becomes ALAC even in Matroska.
    const Case cases[] = {
        {audio("aac"), SampleDepth::int16, AudioPlan::copy(), AudioPlan::copy(), AudioPlan::copy()},
        {audio("flac", 2, "", 24), SampleDepth::int24, AudioPlan::alac(24), AudioPlan::alac(24), AudioPlan::copy()},
        {audio("flac", 2, "", 16), SampleDepth::int16, AudioPlan::alac(16), AudioPlan::alac(16), AudioPlan::copy()},
        {audio("flac", 2, "", 0, "s32"), SampleDepth::int24, AudioPlan::alac(24), AudioPlan::alac(24),
         AudioPlan::copy()},
        {audio("flac", 2, "", 0, "s16"), SampleDepth::int16, AudioPlan::alac(16), AudioPlan::alac(16),
         AudioPlan::copy()},
        {audio("wavpack", 2, "", 32), SampleDepth::int32, AudioPlan::alac(24), AudioPlan::alac(24),
         AudioPlan::alac(24)},
        {audio("opus"), SampleDepth::int16, AudioPlan::aac(), AudioPlan::aac(), AudioPlan::copy()},
        {audio("vorbis"), SampleDepth::int16, AudioPlan::aac(), AudioPlan::aac(), AudioPlan::copy()},
        {audio("pcm_s16le"), SampleDepth::int16, AudioPlan::alac(16), AudioPlan::copy(), AudioPlan::copy()},
        {audio("pcm_s24le"), SampleDepth::int24, AudioPlan::alac(24), AudioPlan::copy(), AudioPlan::copy()},
        {audio("pcm_s32le", 2, "", 24), SampleDepth::int24, AudioPlan::alac(24), AudioPlan::copy(), AudioPlan::copy()},
        {audio("pcm_s32le", 2, "", 32), SampleDepth::int32, AudioPlan::alac(24), AudioPlan::copy(), AudioPlan::copy()},
        {audio("pcm_f32le"), SampleDepth::float32, AudioPlan::alac(24), AudioPlan::copy(), AudioPlan::copy()},
        {audio("pcm_f24le"), SampleDepth::float32, AudioPlan::alac(24), AudioPlan::copy(), AudioPlan::copy()},
        {audio("pcm_f64be"), SampleDepth::float64, AudioPlan::alac(24), AudioPlan::copy(), AudioPlan::copy()},
        {audio("pcm_u8"), SampleDepth::int16, AudioPlan::alac(16), AudioPlan::copy(), AudioPlan::copy()},
        {audio("pcm_dvd"), SampleDepth::int16, AudioPlan::alac(16), AudioPlan::alac(16), AudioPlan::alac(16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream.codec + " " + std::to_string(c.stream.bitsPerRawSample));
        EXPECT_EQ(sampleDepth(c.stream), c.depth);
        EXPECT_EQ(audioPlan(c.stream, F::mp4), c.mp4);
        EXPECT_EQ(audioPlan(c.stream, F::quickTime), c.quickTime);
        EXPECT_EQ(audioPlan(c.stream, F::matroska), c.matroska);
    }
    // Without a stream the depth is 16 bits, which the WAV and FLAC targets below rely on.
    EXPECT_EQ(sampleDepth(std::nullopt), SampleDepth::int16);
}

// No value means that the rate stays as it is, either because it is supported or because it is
// zero or negative. Despite the name, other rates go up to the next supported one: 46000 becomes
// 48000, although 44100 is 100 Hz closer. Above 48000 the family is kept, so that 88200 and 176400
// become 44100, and 96000 and 192000 become 48000.
TEST(EncoderArguments, SampleRates) {
    struct Case {
        std::int64_t rate;
        std::optional<std::int64_t> target;
    };
    const Case cases[] = {
        {44100, std::nullopt}, {8000, std::nullopt},  {48000, std::nullopt}, {0, std::nullopt},
        {-5, std::nullopt},    {96000, 48000},        {88200, 44100},        {176400, 44100},
        {44056, 44100},        {47000, 48000},        {7000, 8000},          {37800, 44100},
        {46000, 48000},        {1, 8000},             {11026, 12000},        {192000, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(nearestSampleRate(c.rate), c.target);
    }
    // The whole filter is compared, so a change to any quality setting of the resampler shows up
    // here.
    EXPECT_EQ(resamplerFilter(44100),
              "aresample=osr=44100:resampler=swr:filter_size=256:phase_shift=14:cutoff=0.97:kaiser_beta=16"
              ":linear_interp=0:exact_rational=1:internal_sample_fmt=dblp");
}

// The result is the total for the stream, and the given rate is meant for stereo. Each full
// channel gets half of it and the ".1" channel gets nothing: 5.1 at 256 is 5 * 128 = 640. Mono
// does not go below 64, so 96 gives 64 and not 48. An unknown channel count leaves the rate
// unchanged.
TEST(EncoderArguments, ChannelBitRatesAndAACStreams) {
    struct Case {
        std::int64_t bitRate;
        MediaStream stream;
        std::int64_t perChannel;
    };
    // The row with 255 shows the order of the arithmetic: 255 * 3 / 2 is cut to 382, while halving
    // first would give 381.
    const Case cases[] = {
        {256, audio("aac", 2, "stereo"), 256}, {256, audio("aac", 1, "mono"), 128},
        {96, audio("aac", 1, "mono"), 64},     {128, audio("aac", 1, "mono"), 64},
        {256, audio("aac", 6, "5.1"), 640},    {256, audio("aac", 0, ""), 256},
        {192, audio("aac", 8, "7.1"), 672},    {255, audio("aac", 3, "3.0"), 382},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream.channelLayout + " " + std::to_string(c.bitRate));
        EXPECT_EQ(perChannelBitRate(c.bitRate, c.stream), c.perChannel);
    }

    // Without an index the options apply to all audio streams; with one they name a single output
    // stream, as files with several tracks need.
    EXPECT_EQ(joined(aacArguments(256)), "-c:a aac -b:a 256k");
    EXPECT_EQ(joined(aacArguments(256, 1)), "-c:a:1 aac -b:a:1 256k");

    const MediaStream surround = audio("opus", 6, "5.1(side)");
    // Copying and ALAC ignore the bit rate. "5.1(side)" has five full channels like "5.1" and gets
    // 640k as well.
    EXPECT_EQ(joined(audioStreamArguments(AudioPlan::copy(), 0, surround, 256)), "-c:a:0 copy");
    EXPECT_EQ(joined(audioStreamArguments(AudioPlan::aac(), 2, surround, 256)), "-c:a:2 aac -b:a:2 640k");
    EXPECT_EQ(joined(audioStreamArguments(AudioPlan::alac(16), 1, surround, 256)),
              "-c:a:1 alac -sample_fmt:a:1 s16p");
    // 24-bit samples travel in a 32-bit format, so the true width has to be stated separately.
    EXPECT_EQ(joined(audioStreamArguments(AudioPlan::alac(24), 1, surround, 256)),
              "-c:a:1 alac -sample_fmt:a:1 s32p -bits_per_raw_sample:a:1 24");
}

TEST(EncoderArguments, AudioCodecsByTarget) {
    struct Case {
        FileFormat target;
        std::optional<MediaStream> stream;
        const char* words;
    };
    // All rows ask for 192. MP3 keeps that rate even for a 5.1 source, while AAC scales it: 5 * 96
    // = 480 for 5.1 and 96 for mono. WAV and AIFF follow the depth of the source in little and big
    // endian, floats included. FLAC holds integers, so a float source is stored with 24 bits.
    const Case cases[] = {
        {FileFormat::mp3, audio("flac", 6, "5.1", 24), "-c:a libmp3lame -b:a 192k"},
        {FileFormat::wav, std::nullopt, "-c:a pcm_s16le -rf64 auto"},
        {FileFormat::wav, audio("flac", 2, "", 24), "-c:a pcm_s24le -rf64 auto"},
        {FileFormat::wav, audio("pcm_s32le", 2, "", 32), "-c:a pcm_s32le -rf64 auto"},
        {FileFormat::wav, audio("pcm_f32le"), "-c:a pcm_f32le -rf64 auto"},
        {FileFormat::wav, audio("pcm_f64le"), "-c:a pcm_f64le -rf64 auto"},
        {FileFormat::aiff, audio("aac"), "-c:a pcm_s16be -write_id3v2 1"},
        {FileFormat::aiff, audio("pcm_s24le"), "-c:a pcm_s24be -write_id3v2 1"},
        {FileFormat::aiff, audio("alac", 2, "", 32), "-c:a pcm_s32be -write_id3v2 1"},
        {FileFormat::aiff, audio("pcm_f16le"), "-c:a pcm_f32be -write_id3v2 1"},
        {FileFormat::aiff, audio("pcm_f64be"), "-c:a pcm_f64be -write_id3v2 1"},
        {FileFormat::flac, audio("mp3"), "-c:a flac -sample_fmt s16"},
        {FileFormat::flac, std::nullopt, "-c:a flac -sample_fmt s16"},
        {FileFormat::flac, audio("pcm_f32le"), "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24"},
        {FileFormat::flac, audio("flac", 2, "", 0, "s32"), "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24"},
        {FileFormat::m4a, audio("flac", 6, "5.1"), "-c:a aac -b:a 480k"},
        {FileFormat::m4a, audio("mp3", 1, "mono"), "-c:a aac -b:a 96k"},
        {FileFormat::m4a, std::nullopt, "-c:a aac -b:a 192k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(joined(audioCodecArguments(c.target, 192, c.stream)), c.words);
    }
}

// The three switches after the probe decide whether metadata is kept, whether plain keys are
// renamed to QuickTime keys, and whether the MP4 family's -movflags are written. Renaming has no
// effect once metadata is dropped.
TEST(EncoderArguments, ContainerMetadata) {
    MediaProbe probe;
    EXPECT_EQ(joined(containerArguments(probe, false, false, true)),
              "-map_metadata -1 -map_chapters -1 -movflags +faststart");
    EXPECT_EQ(joined(containerArguments(probe, false, true, false)), "-map_metadata -1 -map_chapters -1");
    // Without tags nothing is renamed, so +use_metadata_tags is left out even though renaming is
    // switched on.
    EXPECT_EQ(joined(containerArguments(probe, true, true, true)), "-movflags +faststart");

    // The artist is there under both names, which is the case where renaming must leave the plain
    // key alone and not replace "Ann B." with "Ann".
    probe.formatTags = {{"creation_time", "2024-01-02T03:04:05.000000Z"},
                        {"encoder", "Lavf59"},
                        {"major_brand", "qt  "},
                        {"compatible_brands", "qt  "},
                        {"title", "Holiday"},
                        {"artist", "Ann"},
                        {"genre", "Home"},
                        {"com.apple.quicktime.artist", "Ann B."},
                        {"com.apple.quicktime.make", "Phone"}};
    // The creation time is stated explicitly, while the brands and the encoder, which describe the
    // old file, are cleared with empty values.
    EXPECT_EQ(joined(containerArguments(probe, true, false, true)),
              "-metadata creation_time=2024-01-02T03:04:05.000000Z -metadata major_brand= "
              "-metadata compatible_brands= -metadata encoder= -movflags +faststart");
    // Renaming takes two steps for a key: clear the plain one and write the QuickTime one.
    // +use_metadata_tags goes along with that, since the MP4 muxer would otherwise drop keys it
    // does not know.
    EXPECT_EQ(joined(containerArguments(probe, true, true, true)),
              "-metadata creation_time=2024-01-02T03:04:05.000000Z -metadata major_brand= "
              "-metadata compatible_brands= -metadata encoder= "
              "-metadata title= -metadata com.apple.quicktime.title=Holiday "
              "-metadata genre= -metadata com.apple.quicktime.genre=Home "
              "-movflags +faststart+use_metadata_tags");
    // Without a QuickTime target the keys are still rewritten; only the
    // container flags are left out.
    EXPECT_EQ(joined(containerArguments(probe, true, true, false)),
              "-metadata creation_time=2024-01-02T03:04:05.000000Z -metadata major_brand= "
              "-metadata compatible_brands= -metadata encoder= "
              "-metadata title= -metadata com.apple.quicktime.title=Holiday "
              "-metadata genre= -metadata com.apple.quicktime.genre=Home");
}

// The input side of -map uses the stream's index in the source, while -c:s counts only the
// subtitles written. The gap at index 1 and the skipped streams make the two numberings differ, so
// that mixing them up is noticed.
TEST(EncoderArguments, SubtitlesByContainer) {
    const MediaProbe probe(json::parse(R"j({"streams": [
        {"index": 0, "codec_type": "video", "codec_name": "h264"},
        {"index": 2, "codec_type": "subtitle", "codec_name": "subrip"},
        {"index": 3, "codec_type": "subtitle", "codec_name": "hdmv_pgs_subtitle"},
        {"index": 4, "codec_type": "subtitle", "codec_name": "mov_text"},
        {"index": 5, "codec_type": "subtitle", "codec_name": "eia_608"},
        {"index": 6, "codec_type": "subtitle", "codec_name": "ass"}]})j"));
    // Text subtitles become mov_text. The PGS track consists of pictures and cannot be turned into
    // text, so it is left out, and the ass track at index 6 moves up to output 2.
    EXPECT_EQ(joined(subtitleArguments(probe, F::mp4, 0)),
              "-map 0:2 -c:s:0 mov_text -map 0:4 -c:s:1 mov_text -map 0:6 -c:s:2 mov_text");
    // The last parameter is the number of the input file, here 1, and ends up in front of the
    // colon in -map.
    EXPECT_EQ(joined(subtitleArguments(probe, F::quickTime, 1)),
              "-map 1:2 -c:s:0 mov_text -tag:s:0 tx3g -map 1:4 -c:s:1 mov_text -tag:s:1 tx3g "
              "-map 1:6 -c:s:2 mov_text -tag:s:2 tx3g");
    // Matroska can hold the PGS track as it is, but mov_text has to become srt. The eia_608 track
    // is left out here too.
    EXPECT_EQ(joined(subtitleArguments(probe, F::matroska, 0)),
              "-map 0:2 -c:s:0 copy -map 0:3 -c:s:1 copy -map 0:4 -c:s:2 srt -map 0:6 -c:s:3 copy");
    EXPECT_TRUE(subtitleArguments(MediaProbe(), F::mp4, 0).empty());
}

// The video must be copied or the whole attempt is given up, while audio streams that do not fit
// are converted one by one. The cover picture at index 0 is passed over, so the real video becomes
// v:0.
TEST(EncoderArguments, StreamCopy) {
    const MediaProbe probe(json::parse(R"j({"streams": [
        {"index": 0, "codec_type": "video", "codec_name": "mjpeg", "disposition": {"attached_pic": 1}},
        {"index": 1, "codec_type": "video", "codec_name": "hevc", "pix_fmt": "yuv420p10le"},
        {"index": 2, "codec_type": "audio", "codec_name": "aac", "channels": 2},
        {"index": 3, "codec_type": "audio", "codec_name": "opus", "channels": 6, "channel_layout": "5.1"},
        {"index": 4, "codec_type": "audio", "codec_name": "flac", "channels": 2, "bits_per_raw_sample": "16"},
        {"index": 5, "codec_type": "subtitle", "codec_name": "subrip"}]})j"));
    // The audio streams show the three plans side by side: AAC is copied, 5.1 Opus becomes AAC at
    // 5 * 96 = 480k, and 16-bit FLAC becomes ALAC. The hvc1 tag is what Apple's players expect for
    // HEVC in MP4; Matroska gets none.
    EXPECT_EQ(joined(*streamCopyArguments(probe, F::mp4, 192)),
              "-map 0:1 -c:v:0 copy -tag:v:0 hvc1 "
              "-map 0:2 -c:a:0 copy "
              "-map 0:3 -c:a:1 aac -b:a:1 480k "
              "-map 0:4 -c:a:2 alac -sample_fmt:a:2 s16p "
              "-map 0:5 -c:s:0 mov_text");
    EXPECT_EQ(joined(*streamCopyArguments(probe, F::matroska, 192)),
              "-map 0:1 -c:v:0 copy -map 0:2 -c:a:0 copy -map 0:3 -c:a:1 copy -map 0:4 -c:a:2 copy "
              "-map 0:5 -c:s:0 copy");

    const MediaProbe wide(json::parse(R"j({"streams": [
        {"index": 0, "codec_type": "video", "codec_name": "h264", "pix_fmt": "yuv444p"}]})j"));
    // 4:4:4 H.264 does not fit MP4. An empty optional tells the caller to encode instead, which
    // differs from an empty argument list.
    EXPECT_EQ(streamCopyArguments(wide, F::mp4, 192), std::nullopt);
    EXPECT_TRUE(streamCopyArguments(wide, F::matroska, 192));
    // With no video to copy there is no stream copy, whatever the container.
    EXPECT_EQ(streamCopyArguments(MediaProbe(), F::matroska, 192), std::nullopt);
}

// 8-bit sources go to x264 and 10-bit ones to x265 main10. ProRes stays ProRes only for QuickTime
// and only when allowed; otherwise it is encoded as HEVC. The tags avc1 and hvc1 are left out for
// Matroska.
TEST(EncoderArguments, VideoEncoders) {
    MediaStream hd = video("h264", "yuv420p");
    hd.frameRate = 29.97;
    hd.colorPrimaries = hd.colorTransfer = hd.colorSpace = "bt709";
    hd.colorRange = "tv";
    MediaStream hlg = video("hevc", "yuv420p10le");
    hlg.frameRate = 50;
    hlg.colorPrimaries = "bt2020";
    hlg.colorTransfer = "arib-std-b67";
    hlg.colorSpace = "bt2020nc";
    MediaStream alpha = video("prores", "yuva444p10le", "4444");
    alpha.frameRate = 24;
    alpha.colorPrimaries = "bt709";
    struct Case {
        const char* name;
        std::optional<MediaStream> stream;
        F family;
        std::optional<int> quality;
        bool proResAllowed;
        const char* words;
    };
    // A missing quality leaves out -crf, and ProRes ignores the quality even when it is given. The
    // interval after -g is two seconds of frames: 24 fps gives 48, and a stream without a known
    // rate gives 60, but with no stream at all -g is missing. An unknown ProRes profile falls back
    // to hq in 4:2:2, even for a source with alpha, while the 4444 profiles keep the alpha channel
    // and are written with 10 bits.
    const Case cases[] = {
        {"no stream", std::nullopt, F::mp4, 65, true,
         "-c:v libx264 -preset medium -pix_fmt yuv420p -tag:v avc1 -crf 26"},
        {"no stream, matroska", std::nullopt, F::matroska, std::nullopt, true,
         "-c:v libx264 -preset medium -pix_fmt yuv420p"},
        {"8-bit BT.709", hd, F::quickTime, 70, true,
         "-c:v libx264 -preset medium -pix_fmt yuv420p -tag:v avc1 -g 60 -color_primaries bt709 -color_trc bt709 "
         "-colorspace bt709 -color_range tv -crf 24"},
        {"HLG", hlg, F::mp4, 45, false,
         "-c:v libx265 -profile:v main10 -pix_fmt yuv420p10le -tag:v hvc1 -x265-params log-level=error -g 100 "
         "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc -crf 37"},
        {"HLG, matroska", hlg, F::matroska, 85, false,
         "-c:v libx265 -profile:v main10 -pix_fmt yuv420p10le -x265-params log-level=error -g 100 "
         "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc -crf 22"},
        {"ProRes 4444 with alpha", alpha, F::quickTime, 85, true,
         "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le -color_primaries bt709"},
        {"ProRes 4444 into mp4", alpha, F::mp4, std::nullopt, true,
         "-c:v libx265 -profile:v main10 -pix_fmt yuv420p10le -tag:v hvc1 -x265-params log-level=error -g 48 "
         "-color_primaries bt709"},
        {"ProRes not allowed", video("prores", "yuv422p10le", "HQ"), F::quickTime, std::nullopt, false,
         "-c:v libx265 -profile:v main10 -pix_fmt yuv420p10le -tag:v hvc1 -x265-params log-level=error -g 60"},
        {"ProRes XQ", video("prores", "yuv444p12le", "XQ"), F::quickTime, std::nullopt, true,
         "-c:v prores_ks -profile:v 4444xq -pix_fmt yuv444p10le"},
        {"ProRes 4444 XQ with alpha", video("prores", "yuva444p12le", "4444 XQ"), F::quickTime, std::nullopt, true,
         "-c:v prores_ks -profile:v 4444xq -pix_fmt yuva444p10le"},
        {"ProRes LT", video("prores", "yuv422p10le", "LT"), F::quickTime, std::nullopt, true,
         "-c:v prores_ks -profile:v lt -pix_fmt yuv422p10le"},
        {"ProRes Proxy", video("prores", "yuv422p10le", "Proxy"), F::quickTime, std::nullopt, true,
         "-c:v prores_ks -profile:v proxy -pix_fmt yuv422p10le"},
        {"ProRes Standard", video("prores", "yuv422p10le", "Standard"), F::quickTime, std::nullopt, true,
         "-c:v prores_ks -profile:v standard -pix_fmt yuv422p10le"},
        {"ProRes unknown profile", video("prores", "yuva444p10le", ""), F::quickTime, std::nullopt, true,
         "-c:v prores_ks -profile:v hq -pix_fmt yuv422p10le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ArgumentList words = videoEncoderArguments(c.stream, c.family, c.quality, c.proResAllowed);
        EXPECT_EQ(joined(words), c.words);
        // Most of these belong to VideoToolbox, Apple's hardware encoders, which must not be mixed
        // into lists for the software encoders. Whole words are compared.
        for (const char* never : {"-allow_sw", "-q:v", "h264_videotoolbox", "hevc_videotoolbox", "prores_videotoolbox"})
            EXPECT_EQ(std::find(words.begin(), words.end(), never), words.end()) << never;
    }
    // Together these keep the source's own frame times, so a video with a variable frame rate is
    // not forced onto a fixed grid.
    EXPECT_EQ(joined(frameTimingArguments()), "-fps_mode:v vfr -enc_time_base:v -1");
}

TEST(EncoderArguments, RateFactorsFromQuality) {
    struct Case {
        int quality;
        int x264, x265;
    };
    const Case cases[] = {
        {0, 51, 51},  {45, 33, 37},  {50, 32, 36},   {65, 26, 30},  {70, 24, 28},
        {85, 18, 22}, {100, 12, 16}, {131, 0, 4},    {-10, 51, 51}, {std::numeric_limits<int>::max(), 0, 4},
        {10, 47, 51}, {20, 43, 47},  {std::numeric_limits<int>::min(), 51, 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        EXPECT_EQ(x264RateFactor(c.quality), c.x264);
        EXPECT_EQ(x265RateFactor(c.quality), c.x265);
    }
}

// The interval is twice the frame rate, rounded and held within 1 to 600: 24.25 gives 48.5 and so
// 49, and 0.1 gives 1 rather than 0. Zero, negative, infinite and NaN rates count as unknown and
// give 60. The rate 1e300 is finite and ends at 600, so the limit has to apply before the
// conversion to an integer.
TEST(EncoderArguments, KeyframeIntervals) {
    struct Case {
        double rate;
        std::int64_t frames;
    };
    const Case cases[] = {
        {29.97, 60}, {23.976, 48}, {0, 60},   {500, 600},  {0.1, 1},   {0.2, 1},
        {0.25, 1},   {24.25, 49},  {-30, 60}, {std::numeric_limits<double>::infinity(), 60},
        {std::nan(""), 60},        {1e300, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(keyframeInterval(c.rate), c.frames);
    }
}

// Colour tags go out twice, as encoder options and as a setparams filter, and both must say the
// same. Unknown tags are left out rather than guessed, and with none known there is no filter at
// all.
TEST(EncoderArguments, ColourTags) {
    MediaStream s;
    EXPECT_TRUE(colorArguments(s).empty());
    EXPECT_EQ(colorTagFilter(s), std::nullopt);

    s.colorPrimaries = s.colorTransfer = s.colorSpace = "bt709";
    s.colorRange = "tv";
    EXPECT_EQ(joined(colorArguments(s)), "-color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv");
    EXPECT_EQ(colorTagFilter(s), "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv");

    MediaStream partial;
    partial.colorTransfer = "smpte2084";
    partial.colorRange = "pc";
    EXPECT_EQ(joined(colorArguments(partial)), "-color_trc smpte2084 -color_range pc");
    EXPECT_EQ(colorTagFilter(partial), "setparams=color_trc=smpte2084:range=pc");

    // RGB-coded pictures are encoded as the YUV they are then described as:
    // no encoder takes the matrix "gbr".
    MediaStream rgb = video("h264", "gbrp");
    // The matrix "gbr" is replaced by bt709 and the full range by "tv" in both outputs. The scale
    // filter has to come before setparams, since it converts the pixels that setparams then only
    // labels.
    rgb.colorSpace = "gbr";
    rgb.colorRange = "pc";
    rgb.colorPrimaries = "bt709";
    EXPECT_EQ(joined(colorArguments(rgb)), "-color_primaries bt709 -colorspace bt709 -color_range tv");
    EXPECT_EQ(colorTagFilter(rgb), "scale=out_color_matrix=bt709:out_range=tv,"
                                   "setparams=color_primaries=bt709:colorspace=bt709:range=tv");
    // The pixel format alone marks this stream as RGB. Matrix and range are stated even though the
    // source names neither, because the conversion fixes them; the primaries stay unknown and are
    // left out.
    const MediaStream untagged = video("hevc", "gbrp10le");
    EXPECT_EQ(joined(colorArguments(untagged)), "-colorspace bt709 -color_range tv");
    EXPECT_EQ(colorTagFilter(untagged),
              "scale=out_color_matrix=bt709:out_range=tv,setparams=colorspace=bt709:range=tv");
}

}  // namespace
}  // namespace tamarindle
