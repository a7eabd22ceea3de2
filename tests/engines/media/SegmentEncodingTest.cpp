/*
 * Tests the parts of re-encoding a segment and then the trim tool that uses them. Time ranges,
 * audio codecs and qualities are checked as tables of inputs and results. Argument lists are
 * compared in full against FakeHelpers, and those checks are plain functions so that they can run
 * a second time under a locale with a decimal comma. The last tests trim real clips and look at
 * the frames and cues that come out.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "core/NumberFormat.h"
#include "engines/media/MediaToolJob.h"
#include "tests/engines/media/MediaTestSupport.h"

// Re-encoding a segment of a video, and the trim-video tool.
namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeHelpers;
using test::TempDir;
using Words = std::vector<std::string>;

// Goes through ranges that are accepted, some of them adjusted, and ranges that are refused; a
// missing expected range marks a refusal.
void checkTimeRanges() {
    struct Case {
        double start, end, duration;
        std::optional<std::pair<double, double>> range;
    };
    // An end of 0 means the end of the file, so 2 and 0 in a 10 s file give 2 to 10. An end 0.5 ms
    // too late is pulled back to 10, but one 2 ms too late is refused. Empty ranges, negative
    // starts and values that are not finite are refused too.
    const Case cases[] = {
        {2, 0, 10, std::pair{2.0, 10.0}},
        {0, 4, 10, std::pair{0.0, 4.0}},
        {0, 10.0005, 10, std::pair{0.0, 10.0}},
        {0, 10.002, 10, std::nullopt},
        {5, 5, 10, std::nullopt},
        {-1, 4, 10, std::nullopt},
        {0, 0, 0, std::nullopt},
        {NAN, 4, 10, std::nullopt},
        {0, INFINITY, 10, std::nullopt},
        {0, 4, INFINITY, std::nullopt},
        // Both past the end, so nothing would be left of the range.
        {10.0003, 10.0005, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(formatShortest(c.start) + "..." + formatShortest(c.end) + " of " + formatShortest(c.duration));
        ToolOptions options;
        options.start = c.start;
        options.end = c.end;
        if (c.range) {
            EXPECT_EQ(validatedTimeRange(options, c.duration), *c.range);
        } else {
            EXPECT_EQ(test::failureOf([&] { validatedTimeRange(options, c.duration); })->message(),
                      "Choose a positive time range inside the file’s duration.");
        }
    }
}

TEST(SegmentEncoding, TimeRanges) { checkTimeRanges(); }

// An audio stream of that many bits per sample.
MediaStream deep(std::string codec, std::int64_t channels, std::int64_t bits) {
    MediaStream stream = test::audio(std::move(codec), channels);
    // This depth decides the expected sample format: for ALAC, 24 bits lead to s32p and 16 bits to
    // s16p.
    stream.bitsPerRawSample = bits;
    return stream;
}

TEST(SegmentEncoding, AudioCodecs) {
    using F = ContainerFamily;
    struct Case {
        MediaStream stream;
        // The number of the audio stream within the output, which ends up in specifiers such as
        // "-b:a:1".
        int k;
        F family;
        std::string arguments;
    };
    // Lossy sources become AAC with a rate that depends on the channels: 128k for one, 256k for
    // two, 640k for six. Lossless ones stay lossless in a codec the container takes, so FLAC turns
    // into ALAC in MP4 but stays FLAC in Matroska. ffmpeg has no 24-bit sample format, hence
    // 32-bit samples with the real depth given beside them.
    const Case cases[] = {
        {test::audio("aac", 6, 0, "5.1"), 0, F::mp4, "-c:a:0 aac -b:a:0 640k"},
        {test::audio("aac", 1), 1, F::mp4, "-c:a:1 aac -b:a:1 128k"},
        {test::audio("opus", 2), 0, F::matroska, "-c:a:0 aac -b:a:0 256k"},
        {deep("flac", 2, 24), 0, F::mp4, "-c:a:0 alac -sample_fmt:a:0 s32p -bits_per_raw_sample:a:0 24"},
        {deep("flac", 2, 24), 0, F::matroska, "-c:a:0 flac -sample_fmt:a:0 s32 -bits_per_raw_sample:a:0 24"},
        {deep("flac", 2, 16), 2, F::matroska, "-c:a:2 flac -sample_fmt:a:2 s16"},
        {test::audio("pcm_s16le", 2), 0, F::quickTime, "-c:a:0 pcm_s16le"},
        {test::audio("pcm_s16le", 2), 0, F::mp4, "-c:a:0 alac -sample_fmt:a:0 s16p"},
        {test::audio("pcm_s24le", 2), 0, F::matroska, "-c:a:0 pcm_s24le"},
        {deep("alac", 2, 16), 0, F::matroska, "-c:a:0 alac -sample_fmt:a:0 s16p"},
        {deep("truehd", 10, 24), 0, F::matroska, "-c:a:0 alac -sample_fmt:a:0 s32p -bits_per_raw_sample:a:0 24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream.codec + " " + std::to_string(c.stream.channels));
        EXPECT_EQ(test::joined(segmentAudioArguments(c.stream, c.k, c.family)), c.arguments);
    }
}

TEST(SegmentEncoding, QualityPerSetting) {
    // The 70 for balanced is also the value checkSegmentArguments passes by hand, where it comes
    // out as "-crf 24".
    EXPECT_EQ(segmentQuality(ConversionQuality::compact), 45);
    EXPECT_EQ(segmentQuality(ConversionQuality::balanced), 70);
    EXPECT_EQ(segmentQuality(ConversionQuality::high), 85);
}

// At 25 frames a second, the "-g 50" expected in the tests below allows at most two seconds
// between key frames.
json videoStream(std::int64_t index, const std::string& codec = "h264") {
    return {{"index", index},
            {"codec_type", "video"},
            {"codec_name", codec},
            {"pix_fmt", "yuv420p"},
            {"avg_frame_rate", "25/1"}};
}

// The segment's own words for a video stream, with speeds, filters and the
// stream's properties; no subtitles.
void checkSegmentArguments() {
    // The field order is what marks the stream as interlaced and brings in the bwdif filter.
    json interlaced = videoStream(0);
    interlaced["field_order"] = "tt";
    // AV1 brings in a decoder choice, which has to stand before "-i" to apply to the input. The
    // colour tag has to appear twice in the result, in the filter chain and as an encoder option.
    json tagged = videoStream(0, "av1");
    tagged["color_primaries"] = "bt709";
    // AAC has no sample rate of 37800, so the expected words resample to 44100. The length of 9 s
    // is what the speeds below are divided into.
    const json aac = {{"index", 1},    {"codec_type", "audio"},  {"codec_name", "aac"},
                      {"channels", 2}, {"sample_rate", "37800"}, {"duration", "9.000000"}};
    // Shared by all the cases; the quality and the colour words follow it.
    const std::string encoder =
        "-fps_mode:v vfr -enc_time_base:v -1 -c:v libx264 -preset medium -pix_fmt yuv420p "
        "-tag:v avc1 -g 50";
    struct Case {
        const char* name;
        json video;
        std::optional<double> speed;
        std::vector<std::string> filters;
        std::string arguments;
        Words notices;
    };
    // Tempo steps multiply to the speed: 0.5 * 0.5 = 0.25 and 2 * 1.5 = 3. The sound is then cut
    // to the new length: 9 / 0.25 = 36 s, 9 / 3 = 3 s, 9 / 1.5 = 6 s. The crop rounds odd sizes
    // down, 161 to 160, as yuv420p video from libx264 needs even ones.
    const Case cases[] = {
        {"plain",
         videoStream(0),
         std::nullopt,
         {},
         "-i SOURCE -map 0:0 -map 0:1 -c:a:0 aac -b:a:0 256k -filter:a:0 " + resamplerFilter(44100) +
             " -vf crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 " + encoder + " -crf 24 -movflags +faststart",
         {}},
        {"a quarter speed",
         videoStream(0),
         0.25,
         {"setpts=4*PTS"},
         "-i SOURCE -map 0:0 -map 0:1 -c:a:0 aac -b:a:0 256k -filter:a:0 atempo=0.500000,atempo=0.500000,"
         "atrim=duration=36.000000," +
             resamplerFilter(44100) + " -vf setpts=4*PTS,crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 " + encoder +
             " -crf 24 -movflags +faststart",
         {}},
        {"three times",
         videoStream(0),
         3,
         {},
         "-i SOURCE -map 0:0 -map 0:1 -c:a:0 aac -b:a:0 256k -filter:a:0 atempo=2.000000,atempo=1.500000,"
         "atrim=duration=3.000000," +
             resamplerFilter(44100) + " -vf crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 " + encoder +
             " -crf 24 -movflags +faststart",
         {}},
        {"interlaced",
         interlaced,
         1.5,
         {},
         "-i SOURCE -map 0:0 -map 0:1 -c:a:0 aac -b:a:0 256k -filter:a:0 atempo=1.500000,atrim=duration=6.000000," +
             resamplerFilter(44100) +
             " -vf bwdif=mode=send_frame:parity=auto:deint=interlaced,crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 " + encoder +
             " -crf 24 -movflags +faststart",
         {"The interlaced video was deinterlaced, as H.264 and HEVC files play back progressively."}},
        {"AV1 with colour tags",
         tagged,
         std::nullopt,
         {},
         "-c:v libdav1d -i SOURCE -map 0:0 -map 0:1 -c:a:0 aac -b:a:0 256k -filter:a:0 " + resamplerFilter(44100) +
             " -vf crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0,setparams=color_primaries=bt709 " + encoder +
             " -color_primaries bt709 -crf 24 -movflags +faststart",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelpers fake;
        TempDir workspace;
        fake.setSource({{"format", {{"duration", "9.000000"}}}, {"streams", {c.video, aac}}});
        MediaToolJob job =
            test::makeJob(ToolKind::changeVideoSpeed, workspace / "clip.mp4", workspace.path(), fake.runner());
        // The speed passed here changes the sound alone. Filters for the picture, such as setpts,
        // come from the caller, which is why the case at three times has none.
        std::string arguments =
            test::joined(job.segmentArguments(job.probe.streams[0], {}, {}, c.filters, 70, c.speed, {}, std::nullopt));
        // The workspace differs from run to run, so the path is replaced by a fixed word. If the
        // source were absent, find would return npos and replace would throw.
        arguments.replace(arguments.find(job.source.string()), job.source.string().size(), "SOURCE");
        EXPECT_EQ(arguments, c.arguments);
        EXPECT_EQ(job.notices, c.notices);
    }
}

TEST(SegmentEncoding, Arguments) { checkSegmentArguments(); }
// A number printed with the locale's comma would break the command, as ffmpeg separates filters
// with commas: "atempo=0,500000" would read as two filters.
TEST(SegmentEncoding, ArgumentsUnderADecimalComma) { test::underDecimalComma(checkSegmentArguments); }

// Trim video from end to end: the subtitle side file and the encode.
void checkTrimVideoArguments() {
    const json aac = {
        {"index", 1}, {"codec_type", "audio"}, {"codec_name", "aac"}, {"channels", 2}, {"sample_rate", "48000"}};
    const auto subtitle = [](std::int64_t index, const std::string& codec) {
        return json{{"index", index}, {"codec_type", "subtitle"}, {"codec_name", codec}};
    };
    const auto probe = [](std::vector<json> streams) {
        return json{{"format", {{"duration", "10.000000"}}}, {"streams", streams}};
    };
    // The three endings differ by container. MP4 and MOV carry the avc1 tag and faststart, which
    // Matroska does without, and MOV is expected with "-crf 18" where the other two have 24.
    const std::string mp4Tail =
        "-vf crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 -fps_mode:v vfr -enc_time_base:v -1 "
        "-c:v libx264 -preset medium -pix_fmt yuv420p -tag:v avc1 -g 50 -crf 24 -movflags "
        "+faststart";
    const std::string movTail =
        "-vf crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 -fps_mode:v vfr -enc_time_base:v -1 "
        "-c:v libx264 -preset medium -pix_fmt yuv420p -tag:v avc1 -g 50 -crf 18 -movflags "
        "+faststart";
    const std::string mkvTail =
        "-vf crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 -fps_mode:v vfr -enc_time_base:v -1 "
        "-c:v libx264 -preset medium -pix_fmt yuv420p -g 50 -crf 24";
    const std::string audioWords = "-map 0:1 -c:a:0 aac -b:a:0 256k";
    // The subtitle words shorten a cue that runs past the end of the range. For a 4 s range in
    // units of 1/1000 s, a cue at 3500 lasting 1000 gets min(1000, max(1, 4000 - 3500)) = 500. The
    // max keeps a duration of at least one unit.
    struct Case {
        const char* name;
        const char* sourceName;
        json probe;
        // As in the time ranges, an end of 0 stands for the end of the file.
        double start, end;
        std::string packets;     // the side file's, for ffprobe
        // Subtitles go through a side file when the range starts inside the video, or when they
        // must be converted, as webvtt for MP4. Text that can be copied from the very start needs
        // none.
        std::string extraction;  // the side file's run, empty for none
        std::string encode;
        Words notices;
    };
    // When there is a side file, the encode reads it as input 1 and maps its streams from there,
    // without another "-ss". In the last case the side file turns out to hold no packets, so the
    // encode drops both the extra input and the subtitle words.
    const Case cases[] = {
        {"to the end, no subtitles",
         "clip.mp4",
         probe({videoStream(0), aac}),
         2,
         0,
         "",
         "",
         "-ss 2.000000 -i SOURCE -map 0:0 " + audioWords + " " + mp4Tail + " -t 8.000000",
         {}},
        {"from the start, copied as they are",
         "clip.mp4",
         probe({videoStream(0), aac, subtitle(2, "mov_text")}),
         0,
         4,
         "",
         "",
         "-i SOURCE -map 0:0 " + audioWords +
             " -map 0:2 -c:s:0 copy -bsf:s setts=duration=min(DURATION\\,max(1\\,4.000000/TB-PTS)) " + mp4Tail +
             " -t 4.000000",
         {}},
        {"from inside, through the side file",
         "clip.mp4",
         probe({videoStream(0), aac, subtitle(2, "mov_text"), subtitle(3, "dvd_subtitle")}),
         5,
         0,
         "0\n",
         "-ss 5.000000 -i SOURCE -map 0:2 -c:s:0 copy -ss 0 -t 5.000000 -f mp4 SIDE",
         "-ss 5.000000 -i SOURCE -i SIDE -map 0:0 " + audioWords +
             " -map 1:s:0 -c:s:0 copy -bsf:s setts=duration=min(DURATION\\,max(1\\,5.000000/TB-PTS)) " + mp4Tail +
             " -t 5.000000",
         {"1 image-based subtitle track can’t be stored in MP4 and was left out."}},
        {"MOV tags its text",
         "clip.mov",
         probe({videoStream(0), aac, subtitle(2, "mov_text")}),
         5,
         0,
         "0\n",
         "-ss 5.000000 -i SOURCE -map 0:2 -c:s:0 copy -ss 0 -t 5.000000 -f mp4 SIDE",
         "-ss 5.000000 -i SOURCE -i SIDE -map 0:0 " + audioWords +
             " -map 1:s:0 -c:s:0 copy -tag:s:0 tx3g -bsf:s setts=duration=min(DURATION\\,max(1\\,5.000000/TB-PTS)) " +
             movTail + " -t 5.000000",
         {}},
        {"converted first, even from the start",
         "clip.webm",
         probe({videoStream(0, "vp9"), aac, subtitle(2, "webvtt")}),
         0,
         4,
         "0\n",
         "-i SOURCE -map 0:2 -c:s:0 mov_text -ss 0 -t 4.000000 -f mp4 SIDE",
         "-i SOURCE -i SIDE -map 0:0 " + audioWords +
             " -map 1:s:0 -c:s:0 copy -bsf:s setts=duration=min(DURATION\\,max(1\\,4.000000/TB-PTS)) " + mp4Tail +
             " -t 4.000000",
         {}},
        {"Matroska keeps text and pictures",
         "clip.mkv",
         probe({videoStream(0), aac, subtitle(2, "subrip"), subtitle(3, "hdmv_pgs_subtitle")}),
         0,
         4,
         "",
         "",
         "-i SOURCE -map 0:0 " + audioWords +
             " -map 0:2 -c:s:0 copy -map 0:3 -c:s:1 copy -bsf:s "
             "setts=duration=min(DURATION\\,max(1\\,4.000000/TB-PTS)) " +
             mkvTail + " -t 4.000000",
         {}},
        {"a side file without packets",
         "clip.mkv",
         probe({videoStream(0), aac, subtitle(2, "subrip")}),
         5,
         0,
         "",
         "-ss 5.000000 -i SOURCE -map 0:2 -c:s:0 copy -ss 0 -t 5.000000 -f matroska SIDE",
         "-ss 5.000000 -i SOURCE -map 0:0 " + audioWords + " " + mkvTail + " -t 5.000000",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelpers fake;
        TempDir workspace;
        fake.setSource(c.probe);
        // The result's length and streams, and the first packet of its
        // video stream.
        auto output = test::pictureOutput(formatFixed(c.end == 0 ? 10 - c.start : c.end - c.start, 6));
        output["packets"] = {{{"pts", 0}}};
        // For the range from 2 to the end, the pretended result is 10 - 2 = 8.000000 s long, in
        // step with the "-t 8.000000" of the encode.
        fake.setOutput(output);
        fake.setPackets(c.packets);
        MediaToolJob job =
            test::makeJob(ToolKind::trimVideo, workspace / c.sourceName, workspace.path(), fake.runner());
        // The range has to be set before run(), which reads it.
        job.options.start = c.start;
        job.options.end = c.end;

        const auto failure = test::failureOf([&] { job.run(); });

        ASSERT_FALSE(failure) << failure->errorDescription();
        EXPECT_EQ(job.notices, c.notices);
        auto calls = fake.calls();
        // With a side file there are two starts, the extraction first and the encode last;
        // otherwise the encode is the only one.
        ASSERT_EQ(calls.size(), c.extraction.empty() ? 1u : 2u);
        // Keeps the side file's real path, which the loop below replaces in the calls but which is
        // still needed to check what ffprobe was asked to read.
        std::string side;
        for (auto& call : calls) {
            for (std::string& word : call) {
                if (word == job.source.string()) word = "SOURCE";
                if (word.starts_with((workspace / "subtitles-").string())) {
                    side = word;
                    word = "SIDE";
                }
            }
        }
        EXPECT_EQ(calls.back().back(), job.output.string());
        // The output has been checked on its own, so it is taken off and the expected words can do
        // without it.
        calls.back().pop_back();
        EXPECT_EQ(test::joined(calls.back()), c.encode);
        if (!c.extraction.empty()) {
            EXPECT_EQ(test::joined(calls[0]), c.extraction);
            // The second start of ffprobe looks for packets in the side file, which decides
            // whether the encode uses it.
            EXPECT_EQ(fake.probes().at(1),
                      (Words{"-v", "error", "-show_entries", "packet=pts", "-of", "csv=p=0", side}));
        }
        // One start of ffprobe reads the result: its length and its first
        // video packet.
        const auto probes = fake.probes();
        // More than one read of the result would still give a right answer, so only this count
        // would notice it.
        EXPECT_EQ(std::count_if(probes.begin(), probes.end(),
                                [&](const Words& words) { return words.back() == job.output.string(); }),
                  1);
    }
}

TEST(TrimVideo, Arguments) { checkTrimVideoArguments(); }
TEST(TrimVideo, ArgumentsUnderADecimalComma) { test::underDecimalComma(checkTrimVideoArguments); }

TEST(TrimVideo, RefusesAFileWithoutVideo) {
    FakeHelpers fake;
    TempDir workspace;
    // The one video stream is a cover picture, which does not count as a video track. The refusal
    // has to come before ffmpeg is started.
    fake.setSource(
        {{"format", {{"duration", "10.000000"}}},
         {"streams",
          {{{"index", 0}, {"codec_type", "video"}, {"codec_name", "mjpeg"}, {"disposition", {{"attached_pic", 1}}}}}}});
    MediaToolJob job = test::makeJob(ToolKind::trimVideo, workspace / "song.mp4", workspace.path(), fake.runner());
    EXPECT_EQ(test::failureOf([&] { job.run(); })->message(), "This file has no video track.");
    EXPECT_TRUE(fake.calls().empty());
}

TEST(TrimVideo, RefusesARangeBetweenTwoFrames) {
    test::PercentFolder folder;
    const fs::path source = test::makeLumaRamp(folder / "ramp.mp4", 25, 2, 2, true);
    MediaToolJob job = test::makeJob(ToolKind::trimVideo, source, folder.workspace());
    // Frames at 1.00 s and 1.04 s; the sound alone would be written.
    job.options.start = 1.01;
    // The range is positive and lies inside the duration, so it passes the check on times; what
    // refuses it is the missing frame.
    job.options.end = 1.02;
    const auto failure = test::failureOf([&] { job.run(); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), ConversionFailure::Kind::invalid);
    EXPECT_EQ(failure->message(), "The chosen range holds no video frame. Choose a longer range.");
}

TEST(TrimVideo, KeepsTheFramesOfTheRange) {
    test::PercentFolder folder;
    // Frame n has luma 2n.
    const fs::path source = test::makeLumaRamp(folder / "ramp.mp4", 25, 5, 2, true);
    MediaToolJob job = test::makeJob(ToolKind::trimVideo, source, folder.workspace());
    job.options.start = 1;
    job.options.end = 3;
    job.run();

    const MediaProbe probe = test::probeOf(job.output);
    ASSERT_TRUE(probe.firstVideoStream());
    EXPECT_EQ(probe.firstVideoStream()->codec, "h264");
    ASSERT_EQ(probe.audioStreams().size(), 1u);
    // Exactly 2 s is not required, as the sound is stored in whole AAC frames.
    EXPECT_NEAR(probe.duration, 2, 0.05);
    const std::vector<double> luma = test::lumaOfFrames(job.output);
    ASSERT_FALSE(luma.empty());
    // Frames 25 to 74, each within one frame.
    EXPECT_NEAR(luma.front() / 2, 25, 1.5);
    // Frame 74 starts at 74 / 25 = 2.96 s. Frame 75 falls on 3.00 s, the end of the range, and is
    // left out.
    EXPECT_NEAR(luma.back() / 2, 74, 1.5);
    // Two seconds at 25 frames a second make 50 frames.
    EXPECT_NEAR(double(luma.size()), 50, 1);
}

// The parameter is the file extension of the container, which also decides the subtitle codec.
class SubtitledTrim : public ::testing::TestWithParam<const char*> {};

TEST_P(SubtitledTrim, EveryCueOfTheRangeSurvives) {
    TempDir dir;
    test::PercentFolder folder;
    // The cues are placed so that one ends before the later start of 1.8 s and the last one runs
    // past the end of 5 s.
    const fs::path cues = dir.write("cues.srt",
                                    "1\n00:00:00,500 --> 00:00:01,500\nOne\n\n"
                                    "2\n00:00:02,000 --> 00:00:03,000\nTwo\n\n"
                                    "3\n00:00:04,000 --> 00:00:05,500\nThree\n");
    const bool mp4 = std::string(GetParam()) == "mp4";
    // Three inputs mapped in order: picture, sound and cues. Only the subtitle codec depends on
    // the container, mov_text for MP4 and srt for Matroska.
    const fs::path source =
        test::makeClip(folder / ("film." + std::string(GetParam())),
                       {"-f",   "lavfi",       "-i",      "testsrc2=size=160x120:rate=25:duration=6",
                        "-f",   "lavfi",       "-i",      "sine=duration=6",
                        "-i",   cues.string(), "-map",    "0",
                        "-map", "1",           "-map",    "2",
                        "-c:v", "libx264",     "-preset", "ultrafast",
                        "-c:a", "aac",         "-c:s",    mp4 ? "mov_text" : "srt"});
    struct Case {
        double start, end;
        std::vector<test::Cue> cues;  // the last one cut at the end of the range
    };
    // Expected times count from the start of the range. With a start of 1.8, "Two" moves from 2 to
    // 0.2, and "Three" ends at 5 - 1.8 = 3.2 instead of 3.7. "One" is over by then and must not
    // appear.
    const Case cases[] = {
        {0, 5, {{0.5, 1.5, "One"}, {2, 3, "Two"}, {4, 5, "Three"}}},
        {1.8, 5, {{0.2, 1.2, "Two"}, {2.2, 3.2, "Three"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        MediaToolJob job = test::makeJob(ToolKind::trimVideo, source, folder.workspace());
        job.options.start = c.start;
        job.options.end = c.end;
        job.run();

        const MediaProbe probe = test::probeOf(job.output);
        ASSERT_EQ(probe.subtitleStreams().size(), 1u);
        EXPECT_EQ(probe.subtitleStreams()[0].codec, mp4 ? "mov_text" : "subrip");
        const std::vector<test::Cue> found = test::cuesOf(job.output);
        // Catches a lost or doubled cue, and keeps the loop below within both lists.
        ASSERT_EQ(found.size(), c.cues.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].text, c.cues[i].text);
            // Matroska starts its streams a few hundredths of a second late.
            EXPECT_NEAR(found[i].start, c.cues[i].start, 0.06) << found[i].text;
            EXPECT_NEAR(found[i].end, c.cues[i].end, 0.06) << found[i].text;
        }
    }
}

// The test body above runs once for each value listed here; another container needs its extension
// here and a fitting subtitle codec in the fixture.
INSTANTIATE_TEST_SUITE_P(Containers, SubtitledTrim, ::testing::Values("mp4", "mkv"));

}  // namespace
}  // namespace tamarindle
