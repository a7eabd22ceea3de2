/*
 * Holds a media conversion to the exact words it passes to ffmpeg and to the notices it returns. A
 * test describes a source in the JSON shape that ffprobe prints, runs the conversion in a
 * temporary folder, and then reads back the calls that the fake recorded. The source has to be
 * described before the run, and so does the output where its length or channels matter. Refusals
 * are checked by the failure thrown and by an empty list of calls. The order of the arguments is
 * part of what is compared, so moving an option fails a test even where ffmpeg would not care.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "core/NumberFormat.h"
#include "engines/media/EncoderArguments.h"
#include "engines/media/HDRToneMap.h"
#include "engines/media/MediaConversion.h"
#include "tests/engines/media/MediaTestSupport.h"

// The exact ffmpeg command lines and notices of conversions, through a
// recording stand-in for ffmpeg and ffprobe.
namespace tamarindle {
namespace {

using nlohmann::json;
using test::FakeHelpers;
using test::TempDir;
using Words = std::vector<std::string>;

// The fake helpers and the folder of one conversion. The tests that loop over cases make a new one
// for each case, so calls recorded for one case never count towards another.
struct FakeRun {
    FakeHelpers fake;
    TempDir workspace;

    // Only forms the path of the source and creates no file there: what the conversion learns of
    // its streams comes from the description given to the fake. The input format is passed apart
    // from the name, and the output takes its extension from the target, so MP4 gives
    // "output.mp4". The empty last member is the place of a ProgressScope; nothing here listens to
    // progress.
    MediaConversion conversion(const std::string& sourceName, FileFormat input, FileFormat target,
                               ConversionSettings settings = ConversionSettings::standard()) const {
        return MediaConversion{fake.runner(),
                               workspace / sourceName,
                               input,
                               target,
                               workspace / ("output." + std::string(target.fileExtension())),
                               settings,
                               workspace.path(),
                               {}};
    }
};

// Describes a finished output with a single audio stream, for the probe that follows the encoding.
// The duration is text with six decimals, as ffprobe prints it, so 10 becomes "10.000000". A test
// can name fewer channels than the source has, to act out an encoder that wrote fewer.
json audioOutput(double duration, int channels) {
    return {{"format", {{"duration", formatFixed(duration, 6)}}},
            {"streams", {{{"index", 0}, {"codec_type", "audio"}, {"channels", channels}}}}};
}

// The plain case: 44.1 kHz stereo fits MP3 as it is, so there is neither a notice nor an "-af"
// filter. AudioNotices below shows both for a source that has to be mixed down and resampled.
TEST(MediaConversionArguments, FLACToMP3) {
    FakeRun s;
    s.fake.setSource({{"format", {{"format_name", "flac"}, {"duration", "10.000000"}}},
                      {"streams",
                       {{{"index", 0},
                         {"codec_type", "audio"},
                         {"codec_name", "flac"},
                         {"sample_rate", "44100"},
                         {"channels", 2},
                         {"duration", "10.000000"}}}}});
    // As long as the source. A length that falls too far short of it makes the run throw, as
    // OutputsThatDecodeShort shows.
    s.fake.setOutput(audioOutput(10, 2));
    const MediaConversion conversion = s.conversion("song.flac", FileFormat::flac, FileFormat::mp3);

    EXPECT_EQ(conversion.run(), Words{});

    const auto calls = s.fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (Words{"-i", conversion.source.string(), "-map", "0:0", "-c:a", "libmp3lame", "-b:a", "256k",
                               "-id3v2_version", "3", conversion.output.string()}));
}

// H.264 in yuv420p can go into MP4 untouched, so a stream copy is tried first. PCM is converted to
// Apple Lossless even in that attempt, which is why the audio arguments are the same in both calls
// and only the video part changes.
TEST(MediaConversionArguments, AFailedStreamCopyIsRemovedAndReEncoded) {
    FakeRun s;
    s.fake.setSource({{"format", {{"format_name", "mov,mp4,m4a,3gp,3g2,mj2"}, {"duration", "4.000000"}}},
                      {"streams",
                       {{{"index", 0},
                         {"codec_type", "video"},
                         {"codec_name", "h264"},
                         {"pix_fmt", "yuv420p"},
                         {"width", 160},
                         {"height", 120},
                         {"avg_frame_rate", "25/1"}},
                        {{"index", 1},
                         {"codec_type", "audio"},
                         {"codec_name", "pcm_s16le"},
                         {"sample_rate", "48000"},
                         {"channels", 2}}}}});
    s.fake.setOutput(test::pictureOutput("4.000000"));
    // Has to come before the run: it makes the first call fail, so that the fallback to an encode
    // is reached.
    s.fake.failCopies();
    const MediaConversion conversion = s.conversion("clip.mov", FileFormat::mov, FileFormat::mp4);

    const auto notices = conversion.run();

    // The copy's notice is dropped with the copy; the re-encode adds its own.
    EXPECT_EQ(notices, Words{"The PCM S16LE audio was converted to Apple Lossless (no quality loss) so most players "
                             "can play it."});
    const auto calls = s.fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    const std::string source = conversion.source.string();
    const std::string output = conversion.output.string();
    // In "0:1" the number is the stream's index in the source, while in "-c:a:0" it counts the
    // audio streams of the output. The s16p sample format keeps all 16 bits of the PCM samples, on
    // which the notice's promise of no quality loss rests.
    EXPECT_EQ(calls[0], (Words{"-i", source, "-map", "0:0", "-c:v:0", "copy", "-map", "0:1", "-c:a:0", "alac",
                               "-sample_fmt:a:0", "s16p", "-movflags", "+faststart", output}));
    // The second run would have refused the copy's partial output.
    EXPECT_EQ(calls[1], (Words{"-i", source, "-map", "0:0", "-map", "0:1", "-c:a:0", "alac", "-sample_fmt:a:0", "s16p",
                               "-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0", "-fps_mode:v", "vfr",
                               "-enc_time_base:v", "-1", "-c:v", "libx264", "-preset", "medium", "-pix_fmt",
                               "yuv420p", "-tag:v", "avc1", "-g", "50", "-crf", "24", "-movflags", "+faststart",
                               output}));
    EXPECT_EQ(test::readFile(conversion.output), "encoded\n");
}

// A copy leaves the pictures as they are, so it can't meet a height limit below the source's
// height. The run must go straight to the encoder: a first call with "copy" would make the count
// two.
TEST(MediaConversionArguments, ScalingSkipsTheCopyAttempt) {
    FakeRun s;
    s.fake.setSource({{"format", {{"duration", "3.000000"}}},
                      {"streams",
                       {{{"index", 0},
                         {"codec_type", "video"},
                         {"codec_name", "hevc"},
                         {"pix_fmt", "yuv420p"},
                         {"width", 3840},
                         {"height", 2160},
                         {"avg_frame_rate", "30/1"}}}}});
    ConversionSettings settings = ConversionSettings::defaults(FileFormat::mov);
    // Half the source's 2160 lines. In the filter, min(1080,ih) gives 1080 and the width of -2
    // follows the aspect ratio, rounded to an even number: 3840 × 1080 / 2160 = 1920. A source
    // lower than the limit would keep its height, as min() never enlarges.
    settings.maximumHeight = 1080;
    const MediaConversion conversion = s.conversion("clip.mp4", FileFormat::mp4, FileFormat::mov, settings);

    EXPECT_EQ(conversion.run(), Words{});

    const auto calls = s.fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (Words{"-i", conversion.source.string(), "-map", "0:0", "-vf",
                               "scale=-2:'min(1080,ih)':flags=lanczos,crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0",
                               "-fps_mode:v", "vfr", "-enc_time_base:v", "-1", "-c:v", "libx264", "-preset",
                               "medium", "-pix_fmt", "yuv420p", "-tag:v", "avc1", "-g", "60", "-crf", "18",
                               "-movflags", "+faststart", conversion.output.string()}));
}

// Compares just the value of "-vf", one property of the source at a time. Steps that depend on the
// source come before the crop, which ends the chain of every case but the GIF.
TEST(MediaConversionArguments, VideoFiltersAndTheirNotices) {
    // Builds the shared part of a video stream. Cases add their own key to the result, such as a
    // rotation or a field order, or pass it on unchanged.
    const auto video = [](std::string codec, int width, int height) {
        return json{{"index", 0},      {"codec_type", "video"}, {"codec_name", std::move(codec)},
                    {"width", width},  {"height", height},      {"pix_fmt", "yuv420p"}};
    };
    json portrait = video("h264", 1920, 1080);
    // A quarter turn makes the 1920 × 1080 pictures 1080 wide and 1920 tall when shown, which is
    // over the limit of 1080. The landscape case has the same coded size without the rotation and
    // gets no scaling, so the limit is held against the height as displayed.
    portrait["side_data_list"] = {{{"rotation", -90}}};
    json interlaced = video("mpeg2video", 720, 576);
    interlaced["field_order"] = "tt";
    // Rounds both sides down to even numbers: 1001 × 563 becomes 1000 × 562, while 1920 × 1080
    // stays as it is. It can therefore stand in the chain of even sizes too, and only the odd size
    // earns a notice.
    const std::string crop = "crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0";
    struct Case {
        const char* name;
        json video;
        std::string filters;
        Words notices;
    };
    // The GIF is padded rather than cropped, so 101 × 51 grows to 102 × 52 and no notice of
    // trimming is due. Its transparency is laid on white by premultiplying the negative: a colour
    // c with opacity a ends as 1 - (1 - c) × a, which is 1, white, where a is 0. The rate of
    // 100/20 is 5 frames a second, one for each 0.2 s step of the packets set below.
    const Case cases[] = {
        {"a portrait video taller than the limit", portrait, "scale=-2:'min(1080,ih)':flags=lanczos," + crop, {}},
        {"a landscape video within the limit", video("mpeg4", 1920, 1080), crop, {}},
        {"an odd frame size", video("mpeg4", 1001, 563), crop,
         {"The odd frame size was trimmed by one pixel, as H.264 and HEVC need even dimensions."}},
        {"an interlaced video", interlaced, "bwdif=mode=send_frame:parity=auto:deint=interlaced," + crop,
         {"The interlaced video was deinterlaced, as H.264 and HEVC files play back progressively."}},
        {"an animated GIF", video("gif", 101, 51),
         "format=gbrap,negate,premultiply=inplace=1,negate,pad=ceil(iw/2)*2:ceil(ih/2)*2:color=white,"
         "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p,"
         "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv,fps=100/20",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRun s;
        s.fake.setSource({{"format", {{"duration", "1.000000"}}}, {"streams", {c.video}}});
        // A GIF's frames of 0.2 s with a last one of 0.6 s: a grid of 0.2 s.
        s.fake.setPackets("0.000000,0.200000\n0.200000,0.200000\n0.400000,0.600000\n");
        // The same limit applies to all cases, though only the portrait video exceeds it. The
        // landscape one is exactly 1080 high, which shows that reaching the limit does not yet
        // call for scaling.
        ConversionSettings settings;
        settings.maximumHeight = 1080;
        EXPECT_EQ(s.conversion("in.mkv", FileFormat::mkv, FileFormat::mp4, settings).run(), c.notices);
        const auto calls = s.fake.calls();
        ASSERT_EQ(calls.size(), 1u) << "no stream copy is tried";
        const auto vf = std::find(calls[0].begin(), calls[0].end(), "-vf");
        // Stops the case here if there is no filter, as the next line would otherwise read past
        // the end. Where "-vf" is found, a word always follows it, because the output path closes
        // the call.
        ASSERT_NE(vf, calls[0].end());
        EXPECT_EQ(*(vf + 1), c.filters);
    }
}

// Video and audio are copied while the text subtitles are rewritten as mov_text, all in one call.
// The image-based track, index 3, can't become text, so no "-map 0:3" appears and the notice
// accounts for it.
TEST(MediaConversionArguments, SubtitlesLeftOutOfAStreamCopy) {
    FakeRun s;
    s.fake.setSource({{"format", {{"duration", "1.000000"}}},
                      {"streams",
                       {{{"index", 0}, {"codec_type", "video"}, {"codec_name", "h264"}, {"pix_fmt", "yuv420p"}},
                        {{"index", 1}, {"codec_type", "audio"}, {"codec_name", "aac"}},
                        {{"index", 2}, {"codec_type", "subtitle"}, {"codec_name", "subrip"}},
                        {{"index", 3}, {"codec_type", "subtitle"}, {"codec_name", "hdmv_pgs_subtitle"}}}}});
    const MediaConversion conversion = s.conversion("film.mkv", FileFormat::mkv, FileFormat::mov);

    EXPECT_EQ(conversion.run(), Words{"1 image-based subtitle track can’t be stored in MOV and was left out."});

    const auto calls = s.fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (Words{"-i", conversion.source.string(), "-map", "0:0", "-c:v:0", "copy", "-map", "0:1",
                               "-c:a:0", "copy", "-map", "0:2", "-c:s:0", "mov_text", "-tag:s:0", "tx3g",
                               "-movflags", "+faststart", conversion.output.string()}));
}

// The tag's sample count decides the length, not the container's 2.021333 s, which is longer than
// the music. 95,999 / 48,000 is 1.99997917, written as "1.999979" after "-t". Without the cut, the
// WAV would end in samples that are not part of the recording.
TEST(MediaConversionArguments, GaplessAACIsCutToItsLength) {
    FakeRun s;
    // 95,999 samples at 48 kHz.
    s.fake.setSource(
        {{"format",
          {{"format_name", "mov,mp4,m4a,3gp,3g2,mj2"},
           {"duration", "2.021333"},
           {"tags", {{"iTunSMPB", " 00000000 00000840 000001C0 00000000000176FF 00000000 00000000"}}}}},
         {"streams",
          {{{"index", 0},
            {"codec_type", "audio"},
            {"codec_name", "aac"},
            {"sample_rate", "48000"},
            {"channels", 2}}}}});
    s.fake.setOutput(audioOutput(2, 2));
    const MediaConversion conversion = s.conversion("song.m4a", FileFormat::m4a, FileFormat::wav);

    conversion.run();

    const auto calls = s.fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (Words{"-i", conversion.source.string(), "-map", "0:0", "-c:a", "pcm_s16le", "-rf64", "auto",
                               "-t", "1.999979", conversion.output.string()}));
}

// A two-second 720p video with an audio track, which a GIF has to drop. The field order and the
// transfer are added only when given, so that the plain cases lack the keys altogether, as
// ffprobe's output does for a stream that doesn't declare them.
json gifSource(const std::string& rate, const std::string& fieldOrder = "", const std::string& transfer = "") {
    json video = {{"index", 0},        {"codec_type", "video"}, {"codec_name", "h264"}, {"pix_fmt", "yuv420p"},
                  {"width", 1280},     {"height", 720},         {"r_frame_rate", rate}, {"duration", "2.000000"}};
    if (!fieldOrder.empty()) video["field_order"] = fieldOrder;
    if (!transfer.empty()) video["color_transfer"] = transfer;
    return {{"format", {{"duration", "2.000000"}}},
            {"streams", {video, {{"index", 1}, {"codec_type", "audio"}, {"codec_name", "aac"}}}}};
}

// The table checks whole graphs that differ only in how they start; the last part checks the order
// of the steps when the source needs all of them.
TEST(MediaConversionArguments, GIFFilterChain) {
    // The common end of the graphs. Multiplying by sar turns stored pixels into square ones, and
    // min() keeps a small video from being enlarged: 1280 × 720 becomes 480 × 270. The frames are
    // split because palettegen has to see all of them before paletteuse can draw the first one.
    // The 480 must match the gifWidth set in the loop.
    const std::string tail =
        "scale=w='min(480,iw*sar)':h='min(480,iw*sar)*ih/(iw*sar)':flags=lanczos,setsar=1,split[s0][s1]"
        ";[s0]palettegen=max_colors=256:reserve_transparent=0:stats_mode=full[p]"
        ";[s1][p]paletteuse=dither=sierra2_4a:diff_mode=rectangle";
    struct Case {
        const char* name;
        json source;
        std::string graphStart;
        Words notices;
    };
    // The rate filter is there only to slow a video down to 15 frames a second. At 12 it would
    // merely repeat frames, so it is left out; 0/0 says nothing about the rate, so the cap is
    // applied to be sure.
    const Case cases[] = {
        {"60 fps is capped", gifSource("60/1"), "[0:0]fps=15.000000,", {}},
        {"12 fps is kept", gifSource("12/1"), "[0:0]", {}},
        {"an unknown rate is capped", gifSource("0/0"), "[0:0]fps=15.000000,", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRun s;
        s.fake.setSource(c.source);
        ConversionSettings settings;
        settings.gifWidth = 480;
        const MediaConversion conversion = s.conversion("clip.mp4", FileFormat::mp4, FileFormat::gif, settings);
        EXPECT_EQ(conversion.run(), c.notices);
        const auto calls = s.fake.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], (Words{"-i", conversion.source.string(), "-filter_complex", c.graphStart + tail, "-an",
                                   "-loop", "0", conversion.output.string()}));
    }

    // Deinterlacing first, then tone mapping, then the rate.
    FakeRun s;
    s.fake.setSource(gifSource("60/1", "tt", "arib-std-b67"));
    const MediaConversion conversion = s.conversion("clip.mp4", FileFormat::mp4, FileFormat::gif);
    // Only the tone mapping is announced. Deinterlacing for MP4 brings a notice of its own in
    // VideoFiltersAndTheirNotices, but none is expected for a GIF.
    EXPECT_EQ(conversion.run(), Words{"The HDR video was tone-mapped to standard dynamic range, as GIF holds only "
                                      "8-bit colour."});
    std::string expected = "[0:0]bwdif=mode=send_frame:parity=auto:deint=interlaced,";
    // The tone-mapping filters come from the program's own function, so this test fixes their
    // place in the graph and not their wording. The source declares no colour range, and the chain
    // for "tv" is expected.
    for (const std::string& filter : makeHDRToneMapFilter("arib-std-b67", "tv", s.workspace.path(), false))
        expected += filter + ",";
    expected += "fps=15.000000,scale=w='min(960,";
    // Word 3 is the graph, after "-i", the source and "-filter_complex". Only its beginning is
    // compared, since the table above covers the rest; the 960 in it is the width under the
    // standard settings.
    EXPECT_EQ(s.fake.calls().at(0).at(3).substr(0, expected.size()), expected);
}

// Three notices at once, in a fixed order: the choice of track, the mixdown, the resampling. The
// AC-3 stream at index 2 wins over the earlier AAC one because it carries the default flag, and
// the two AAC tracks make up the "2 other tracks".
TEST(MediaConversionArguments, AudioNotices) {
    const json tracks = {{"format", {{"format_name", "matroska,webm"}, {"duration", "5.000000"}}},
                         {"streams",
                          {{{"index", 0}, {"codec_type", "video"}, {"codec_name", "h264"}},
                           {{"index", 1}, {"codec_type", "audio"}, {"codec_name", "aac"}, {"channels", 2},
                            {"tags", {{"language", "fre"}}}},
                           {{"index", 2}, {"codec_type", "audio"}, {"codec_name", "ac3"}, {"channels", 6},
                            {"channel_layout", "5.1(side)"}, {"sample_rate", "96000"},
                            {"disposition", {{"default", 1}}}, {"tags", {{"language", "eng"}}}},
                           {{"index", 3}, {"codec_type", "audio"}, {"codec_name", "aac"}, {"channels", 2}}}}};
    FakeRun s;
    s.fake.setSource(tracks);
    s.fake.setOutput(audioOutput(5, 2));
    const MediaConversion conversion = s.conversion("film.mkv", FileFormat::mkv, FileFormat::mp3);

    // The default track is converted; mixing down adds no channel notice.
    EXPECT_EQ(conversion.run(),
              (Words{"Converted the English audio track; 2 other tracks were not included.",
                     "Mixed 6 channels down to stereo, because MP3 holds at most two channels.",
                     "Resampled from 96 kHz to 48 kHz, the closest rate MP3 supports."}));
    const Words call = s.fake.calls().at(0);
    // Leaves out "-i" and the source in front and the output path at the end. Mixdown and
    // resampling share one "-af", since a second "-af" would replace the first instead of adding
    // to it. The value 1 for rematrix_maxval keeps the sum of six channels from clipping.
    EXPECT_EQ(Words(call.begin() + 2, call.end() - 1),
              (Words{"-map", "0:2", "-c:a", "libmp3lame", "-b:a", "256k", "-af",
                     "aresample=ochl=stereo:rematrix_maxval=1," + resamplerFilter(48000), "-id3v2_version", "3"}));
}

TEST(MediaConversionArguments, AudioTargetsKeepWhatTheyCanAndSaySoOtherwise) {
    const auto audioStream = [](std::string codec, int channels) {
        return json{{"index", 0},           {"codec_type", "audio"},    {"codec_name", std::move(codec)},
                    {"channels", channels}, {"sample_rate", "48000"}, {"duration", "3.000000"}};
    };
    json float32 = audioStream("pcm_f32le", 2);
    json int32 = audioStream("pcm_s32le", 2);
    int32["bits_per_raw_sample"] = "32";
    // The attached_pic flag makes this video stream artwork, not a picture track. FLAC therefore
    // copies it as a cover and a conversion to audio isn't confused by it.
    const json cover = {{"index", 1},
                        {"codec_type", "video"},
                        {"codec_name", "mjpeg"},
                        {"disposition", {{"attached_pic", 1}}}};
    json chapters = json::array();
    // Only the number of chapters shows in the expectations, in the "12 chapters" of the FLAC
    // notice.
    for (int i = 0; i < 12; ++i) chapters.push_back({{"start_time", formatFixed(i, 6)}, {"end_time", "1"}});
    json untagged = audioStream("aac", 2);
    // Neither track has a language, so the notice can't name one and says "the default audio
    // track" instead.
    untagged["disposition"] = {{"default", 1}};
    json second = audioStream("aac", 2);
    second["index"] = 1;
    struct Case {
        const char* name;
        json streams;
        json chapters;
        FileFormat target;
        bool preserveMetadata;
        // What the fake reports of the written file. It differs from the source only in the last
        // case, six channels in and two out. Since the arguments there ask for no channel count,
        // the notice can only come from probing the output.
        int outputChannels;
        Words arguments;  // after "-i" and the source, without the output
        Words notices;
    };
    // FLAC's encoder takes samples of 16 or 32 bits, so 24-bit audio travels as s32 with 24
    // significant bits. The stripped case expects no notice although cover and chapters are gone:
    // leaving them out is what its settings ask for. The 768k for six channels is 6 × 128k, the
    // same share as 256k for stereo.
    const Case cases[] = {
        {"float samples to FLAC", {float32}, json::array(), FileFormat::flac, true, 2,
         {"-map", "0:0", "-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24", "-compression_level",
          "6"},
         {"FLAC stores whole-number samples, so the floating-point audio was saved as 24-bit."}},
        {"32-bit samples to FLAC", {int32}, json::array(), FileFormat::flac, true, 2,
         {"-map", "0:0", "-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24", "-compression_level",
          "6"},
         {"The 32-bit audio was saved as 24-bit FLAC, the deepest FLAC that most players play."}},
        {"a cover and chapters into FLAC", {audioStream("mp3", 2), cover}, chapters, FileFormat::flac, true, 2,
         {"-map", "0:0", "-c:a", "flac", "-sample_fmt", "s16", "-compression_level", "6", "-map", "0:1", "-c:v",
          "copy", "-disposition:v:0", "attached_pic"},
         {"FLAC files can’t hold chapters, so 12 chapters were left out."}},
        {"metadata stripped", {audioStream("mp3", 2), cover}, chapters, FileFormat::aiff, false, 2,
         {"-map", "0:0", "-c:a", "pcm_s16be", "-write_id3v2", "1", "-map_metadata", "-1", "-map_chapters", "-1"},
         {}},
        {"one other track, no language", {untagged, second}, json::array(), FileFormat::wav, true, 2,
         {"-map", "0:0", "-c:a", "pcm_s16le", "-rf64", "auto"},
         {"Converted the default audio track; 1 other track was not included."}},
        {"fewer channels written", {audioStream("flac", 6)}, json::array(), FileFormat::m4a, true, 2,
         {"-map", "0:0", "-c:a", "aac", "-b:a", "768k", "-movflags", "+faststart"},
         {"M4A can’t hold this 6-channel layout, so it was saved with 2 channels."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRun s;
        s.fake.setSource({{"format", {{"format_name", "matroska,webm"}, {"duration", "3.000000"}}},
                          {"streams", c.streams},
                          {"chapters", c.chapters}});
        // Follows the source's 3 s, so that the check for short outputs stays quiet and only the
        // channel count can matter.
        s.fake.setOutput(audioOutput(3, c.outputChannels));
        ConversionSettings settings = ConversionSettings::standard();
        settings.preserveMetadata = c.preserveMetadata;
        EXPECT_EQ(s.conversion("in.mka", FileFormat::mkv, c.target, settings).run(), c.notices);
        const auto calls = s.fake.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(Words(calls[0].begin() + 2, calls[0].end() - 1), c.arguments);
    }
}

// The cover is the only video stream, and it neither counts as a video nor is mapped. So there is
// no filter and no video codec in the call, only the audio in a MOV.
TEST(MediaConversionArguments, AudioOnlySourceToAVideoContainer) {
    FakeRun s;
    s.fake.setSource({{"format", {{"format_name", "flac"}, {"duration", "3.000000"}}},
                      {"streams",
                       {{{"index", 0}, {"codec_type", "audio"}, {"codec_name", "flac"}, {"channels", 2}},
                        {{"index", 1},
                         {"codec_type", "video"},
                         {"codec_name", "png"},
                         {"disposition", {{"attached_pic", 1}}}}}}});
    // Reports no streams at all. The missing video must not count as a failure here, because the
    // source had none to begin with.
    s.fake.setOutput({{"format", {{"duration", "3.000000"}}}});
    const MediaConversion conversion = s.conversion("song.flac", FileFormat::flac, FileFormat::mov);

    EXPECT_EQ(conversion.run(), Words{"The FLAC audio was converted to Apple Lossless (no quality loss) so most players "
                                      "can play it."});

    const auto calls = s.fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (Words{"-i", conversion.source.string(), "-map", "0:0", "-c:a:0", "alac", "-sample_fmt:a:0",
                               "s16p", "-movflags", "+faststart", conversion.output.string()}));
}

// A decoder that gives up halfway can still leave a well-formed file, so the length of the output
// is held against the source's. The cases mark the limits of that check: a small difference, a
// very short source, and a source whose stated length can't be relied on.
TEST(MediaConversionArguments, OutputsThatDecodeShort) {
    TempDir files;
    // Writes a real file, unlike the other sources here. Both MP3 cases give the fake the same
    // description, so the presence of the "Info" mark in the bytes is all that tells them apart.
    const auto mp3 = [&files](bool header) {
        std::string bytes(1024, '\0');
        if (header) bytes.replace(36, 4, "Info");
        return files.write(header ? "with.mp3" : "without.mp3", bytes);
    };
    struct Case {
        const char* name;
        std::string sourceName;
        FileFormat input;
        std::string formatName;
        double expected;
        double decoded;
        // No value means that the conversion has to succeed.
        std::optional<std::string> details;
    };
    // 2 s against 1.6 s is 0.4 s short and passes. 0.1 s of 1 s would be 0.9 s short, but sources
    // that brief are exempt. Without a frame count an MP3's length is only estimated from its bit
    // rate, so 300 s of a supposed 600 s proves nothing; with one, the same numbers are a failure.
    const Case cases[] = {
        {"ten minutes decoded to nine", "clip.mp4", FileFormat::mp4, "mov,mp4,m4a,3gp,3g2,mj2", 600, 540,
         "Expected 600.000 s, decoded 540.000 s."},
        {"within half a second", "clip.mp4", FileFormat::mp4, "mov,mp4,m4a,3gp,3g2,mj2", 2, 1.6, std::nullopt},
        {"one second or less is never checked", "clip.mp4", FileFormat::mp4, "mov", 1, 0.1, std::nullopt},
        {"an MP3 without a frame count", mp3(false).string(), FileFormat::mp3, "mp3", 600, 300, std::nullopt},
        {"an MP3 with a frame count", mp3(true).string(), FileFormat::mp3, "mp3", 600, 300,
         "Expected 600.000 s, decoded 300.000 s."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRun s;
        const std::string duration = formatFixed(c.expected, 6);
        s.fake.setSource({{"format", {{"format_name", c.formatName}, {"duration", duration}}},
                          {"streams", {{{"index", 0}, {"codec_type", "audio"}, {"codec_name", "mp3"},
                                        {"channels", 2}, {"duration", duration}}}}});
        s.fake.setOutput(audioOutput(c.decoded, 2));
        MediaConversion conversion = s.conversion(c.sourceName, c.input, FileFormat::wav);
        // Puts the MP3 written above in place of the path formed in the workspace, as the check
        // has to find its bytes.
        if (c.sourceName.starts_with("/")) conversion.source = c.sourceName;
        const auto failure = test::failureOf([&] { conversion.run(); });
        if (!c.details) {
            EXPECT_FALSE(failure) << failure->errorDescription();
            continue;
        }
        ASSERT_TRUE(failure);
        // "failed" because the encoder had already run; the refusals in the next test are
        // "invalid".
        EXPECT_EQ(failure->kind(), ConversionFailure::Kind::failed);
        EXPECT_EQ(failure->message(),
                  "The file appears to be damaged or incomplete; only part of it could be converted.");
        EXPECT_EQ(failure->recoverySuggestion(), "Open the file in another app to check it, or try a different copy.");
        EXPECT_EQ(failure->details(), c.details);
    }
}

// Conversions that can be ruled out from the description alone. They must end before ffmpeg
// starts, so that the user gets a reason at once instead of a long run and a useless file.
TEST(MediaConversionArguments, RefusedConversions) {
    struct Case {
        const char* name;
        json streams;
        double duration;
        FileFormat target;
        std::string message;
    };
    // A data stream counts as neither audio nor video, so the first case is as good as empty. In
    // the last one, 13,890 s × 288,000 bytes are 4,000,320,000 bytes, just over the limit.
    const Case cases[] = {
        {"no streams", json::array({{{"index", 0}, {"codec_type", "data"}}}), 1, FileFormat::mp4,
         "This file has no audio or video that can be converted."},
        {"no audio for an audio target", json::array({{{"index", 0}, {"codec_type", "video"}}}), 1, FileFormat::m4a,
         "This file has no audio track to convert."},
        {"no video for a GIF", json::array({{{"index", 0}, {"codec_type", "audio"}}}), 1, FileFormat::gif,
         "This file has no video track."},
        {"ten channels to FLAC", json::array({{{"index", 0}, {"codec_type", "audio"}, {"channels", 10}}}), 1,
         FileFormat::flac, "FLAC holds at most 8 channels. Convert this file to WAV instead."},
        {"over 4 GB of AIFF",
         json::array({{{"index", 0}, {"codec_type", "audio"}, {"codec_name", "pcm_s24le"}, {"channels", 2},
                       {"sample_rate", "48000"}}}),
         // 3 × 2 × 48,000 bytes a second pass 4,000,000,000 bytes after 13,889 s.
         13'890, FileFormat::aiff,
         "This recording is too long for AIFF, which is limited to 4 GB. Convert it to WAV or FLAC instead."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRun s;
        s.fake.setSource({{"format", {{"duration", formatFixed(c.duration, 6)}}}, {"streams", c.streams}});
        const auto failure =
            test::failureOf([&] { s.conversion("in.mkv", FileFormat::mkv, c.target).run(); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), ConversionFailure::Kind::invalid);
        EXPECT_EQ(failure->message(), c.message);
        // The list holds encoding runs only: the source's description was read to reach this
        // message, and yet nothing is recorded.
        EXPECT_TRUE(s.fake.calls().empty());
    }
}

// The texts fit three significant digits with a trailing zero dropped: 11.025 becomes 11.0 and so
// "11", and 176.4 becomes "176", while 44.1 and 37.8 keep their decimal.
TEST(MediaConversionArguments, RateText) {
    EXPECT_EQ(rateText(44100), "44.1 kHz");
    EXPECT_EQ(rateText(48000), "48 kHz");
    EXPECT_EQ(rateText(37800), "37.8 kHz");
    EXPECT_EQ(rateText(11025), "11 kHz");
    EXPECT_EQ(rateText(176400), "176 kHz");
}

}  // namespace
}  // namespace tamarindle
