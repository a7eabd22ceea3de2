/*
 * Checks the words that a speed-change job hands to its encode, then the lengths, rates, chapters
 * and cues that real runs produce. Table-driven check functions build a probe result with
 * speedSource and packetLines, give it to a FakeHelpers runner, run the job and compare the
 * recorded calls as text. The fake must hold its source and the job its speed before run is
 * called; calls and probes are read afterwards. The checks stand apart from their TEST bodies, so
 * the same tables can run again through underDecimalComma. The last test passes no runner and
 * probes the files it gets.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core/NumberFormat.h"
#include "tests/engines/media/MediaTestSupport.h"

// The change-speed tool: frame rates, retimed streams, chapters and
// subtitles.
namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeHelpers;
using test::TempDir;
using Words = std::vector<std::string>;

void checkRationalFrameRates() {
    using Rate = std::pair<std::int64_t, std::int64_t>;
    // Two close cases bound the tolerance: 30.00001 is 0.00001 away from 30 and still counts as
    // 30/1, while 23.976 is about 0.000024 below 24000/1001 (23.976024) and gets no fraction.
    // Zero, negative and non-finite rates must come back empty as well.
    const std::pair<double, std::optional<Rate>> cases[] = {
        {30, Rate{30, 1}},
        {30.00001, Rate{30, 1}},
        {30000.0 / 1001, Rate{30000, 1001}},
        {24000.0 / 1001, Rate{24000, 1001}},
        {23.976, std::nullopt},
        {23.5, std::nullopt},
        {0, std::nullopt},
        {-25, std::nullopt},
        {NAN, std::nullopt},
        {INFINITY, std::nullopt},
    };
    for (const auto& [rate, expected] : cases) {
        SCOPED_TRACE(formatShortest(rate));
        EXPECT_EQ(rationalFrameRate(rate), expected);
    }
}

TEST(RationalFrameRate, WholeAndThousandOneRates) { checkRationalFrameRates(); }

// ffprobe's packet times of a stream, one every `interval` seconds, with
// `jitter` added to every other one.
std::string packetLines(double interval, double seconds, double jitter = 0) {
    std::string lines;
    // The 1e-9 keeps rounding from adding a packet at the very end: with an interval of 1/30 over
    // 60 seconds, n stops at 1799, whose line is 59.966667. Multiplying by n instead of summing
    // keeps rounding errors from building up.
    for (int n = 0; n * interval < seconds - 1e-9; ++n)
        lines += formatFixed(n * interval + (n % 2 == 1 ? jitter : 0), 6) + "\n";
    return lines;
}

// The indexes become the 0:0 and 0:1 of the expected -map words, and the expected lengths are
// these 60 seconds divided by the speed, so a change here means a change in the tables.
json speedSource(const std::string& averageRate, const std::string& nominalRate, bool withAudio) {
    json streams = json::array({{{"index", 0},
                                 {"codec_type", "video"},
                                 {"codec_name", "h264"},
                                 {"pix_fmt", "yuv420p"},
                                 {"avg_frame_rate", averageRate},
                                 {"r_frame_rate", nominalRate}}});
    if (withAudio)
        streams.push_back({{"index", 1},
                           {"codec_type", "audio"},
                           {"codec_name", "aac"},
                           {"channels", 2},
                           {"sample_rate", "48000"},
                           {"duration", "60.000000"}});
    return {{"format", {{"duration", "60.000000"}}}, {"streams", streams}};
}

// The words of the encode for one source and speed: the frame-rate filter
// and whether the packets were scanned for it.
void checkSpeedArguments() {
    struct Case {
        const char* name;
        double speed;
        std::string averageRate, nominalRate;
        std::string packets;
        // A speed outside 0.5 to 2 is split into factors whose product is the speed: 3 is 2.0
        // times 1.5, and 0.25 is 0.5 times 0.5. The trim then holds the audio to 60 / speed
        // seconds.
        std::string audioFilters;  // none: a source without audio
        std::string videoFilters;  // before the even-size crop
        // Two seconds of frames at the source's rate, not the output's: 60 for 30 fps even where
        // quarter speed leaves 7.5 fps, and 47 for 23.5.
        int keyframeInterval;
        bool scanned;
    };
    const std::string thirty = packetLines(1.0 / 30, 60);
    // The exact fps fraction is the source's rate times the speed in thousandths: 30000/1001 at
    // half speed gives 30000 * 500 over 1001 * 1000, or 15000000/1001000. Speeding 30 up four
    // times would pass 60, so the filter is a plain 60 and no scan is needed, yet 120 fps at
    // normal speed keeps its 120. Uneven packets, here with gaps of about 35.3 and 31.3 ms, leave
    // the fps filter out, and so does 23.5, which has no fraction to scan for.
    const Case cases[] = {
        {"twice a constant 30", 2, "30/1", "30/1", thirty, "atempo=2.000000,atrim=duration=30.000000",
         "setpts=(PTS-STARTPTS)/2.000000,fps=60000/1000", 60, true},
        {"a quarter of 30", 0.25, "30/1", "30/1", thirty, "atempo=0.500000,atempo=0.500000,atrim=duration=240.000000",
         "setpts=(PTS-STARTPTS)/0.250000,fps=7500/1000", 60, true},
        {"four times 30, capped", 4, "30/1", "30/1", thirty, "atempo=2.000000,atempo=2.000000,atrim=duration=15.000000",
         "setpts=(PTS-STARTPTS)/4.000000,fps=60.000000", 60, false},
        {"three times 60, capped", 3, "60/1", "60/1", "", "atempo=2.000000,atempo=1.500000,atrim=duration=20.000000",
         "setpts=(PTS-STARTPTS)/3.000000,fps=60.000000", 120, false},
        {"120 at normal speed", 1, "120/1", "120/1", packetLines(1.0 / 120, 60),
         "atempo=1.000000,atrim=duration=60.000000", "setpts=(PTS-STARTPTS)/1.000000,fps=120000/1000", 240, true},
        {"half of 29.97 without audio", 0.5, "30000/1001", "30000/1001", packetLines(1001.0 / 30000, 60), "",
         "setpts=(PTS-STARTPTS)/0.500000,fps=15000000/1001000", 60, true},
        {"a variable rate", 2, "30/1", "30/1", packetLines(1.0 / 30, 60, 0.002),
         "atempo=2.000000,atrim=duration=30.000000", "setpts=(PTS-STARTPTS)/2.000000", 60, true},
        {"23.5 fps", 2, "47/2", "47/2", "", "atempo=2.000000,atrim=duration=30.000000",
         "setpts=(PTS-STARTPTS)/2.000000", 47, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelpers fake;
        TempDir workspace;
        fake.setSource(speedSource(c.averageRate, c.nominalRate, !c.audioFilters.empty()));
        fake.setPackets(c.packets);
        MediaToolJob job =
            test::makeJob(ToolKind::changeVideoSpeed, workspace / "clip.mp4", workspace.path(), fake.runner());
        job.options.speed = c.speed;

        const auto failure = test::failureOf([&] { job.run(); });

        // ASSERT returns from the whole function, so a failed run also skips the rows after it.
        ASSERT_FALSE(failure) << failure->errorDescription();
        const auto calls = fake.calls();
        // The packet scan is recorded under probes, so without chapters or subtitles the encode
        // must be the single call.
        ASSERT_EQ(calls.size(), 1u);
        std::string expected = "-i " + job.source.string() + " -map 0:0";
        if (!c.audioFilters.empty()) expected += " -map 0:1 -c:a:0 aac -b:a:0 256k -filter:a:0 " + c.audioFilters;
        // The crop rounds width and height down to even numbers, 161 becoming 160, because yuv420p
        // halves its colour planes in both directions. The -t value is the retimed length, 60 / 4
        // = 15 seconds at four times.
        expected += " -vf " + c.videoFilters +
                    ",crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 -fps_mode:v vfr -enc_time_base:v -1 -c:v libx264 -preset "
                    "medium -pix_fmt yuv420p -tag:v avc1 -g " +
                    std::to_string(c.keyframeInterval) + " -crf 24 -movflags +faststart -t " +
                    formatFixed(60 / c.speed, 6) + " " + job.output.string();
        EXPECT_EQ(test::joined(calls[0]), expected);
        const auto probes = fake.probes();
        // The last word is compared with itself, so the file name may be anything while the words
        // before it must match exactly. Stream 0 is the video of speedSource.
        const bool scanned = std::any_of(probes.begin(), probes.end(), [](const Words& words) {
            return words == Words{"-v",  "error",   "-select_streams", "0", "-show_entries", "packet=pts_time",
                                  "-of", "csv=p=0", words.back()};
        });
        EXPECT_EQ(scanned, c.scanned);
    }
}

TEST(ChangeSpeed, Arguments) { checkSpeedArguments(); }
TEST(ChangeSpeed, ArgumentsUnderADecimalComma) {
    // The expected filters are literals with decimal points, such as 2.000000, so a comma in a
    // number the job writes would show up as a mismatch.
    test::underDecimalComma([] {
        checkRationalFrameRates();
        checkSpeedArguments();
    });
}

TEST(ChangeSpeed, RefusesSpeedsOutsideAQuarterToFourTimes) {
    FakeHelpers fake;
    TempDir workspace;
    fake.setSource(speedSource("30/1", "30/1", true));
    // 0.24 and 4.01 lie just outside the limits, while 0.25 and 4 themselves are accepted in
    // checkSpeedArguments. NaN compares false with both limits, so a check that only asks whether
    // a speed is too low or too high would let it through.
    for (double speed : {0.24, 4.01, double(NAN), double(INFINITY), -1.0}) {
        SCOPED_TRACE(formatShortest(speed));
        MediaToolJob job =
            test::makeJob(ToolKind::changeVideoSpeed, workspace / "clip.mp4", workspace.path(), fake.runner());
        job.options.speed = speed;
        EXPECT_EQ(test::failureOf([&] { job.run(); })->message(), "Choose a speed between 0.25\u00d7 and 4\u00d7.");
    }
    // One fake serves the whole loop, so an encode started for just one of the speeds would be
    // seen here.
    EXPECT_TRUE(fake.calls().empty());
}

// Chapters and subtitles reach the encode retimed, from side files.
void checkRetimedSideFiles() {
    // Index 2 follows the video and audio of speedSource and gives the 0:2 in the expected runs.
    const auto subtitle = [](const std::string& codec) {
        return json{{"index", 2}, {"codec_type", "subtitle"}, {"codec_name", codec}};
    };
    // Dividing the packet times by the speed moves a cue at 10 seconds to 5 and halves the time it
    // shows, without decoding it.
    const std::string retiming = "setts=duration=DURATION/2.000000:pts=PTS/2.000000:dts=DTS/2.000000";
    // Cuts a cue off at the 30 second end. With a time base of 1/1000, a cue at PTS 29000 lasting
    // 2500 gets min(2500, max(1, 30000 - 29000)) = 1000, and one that starts at the end or later
    // still gets 1. The commas are escaped because a bare one would end the filter.
    const std::string ending = "setts=duration=min(DURATION\\,max(1\\,30.000000/TB-PTS))";
    struct Case {
        const char* name;
        const char* sourceName;
        json subtitles;
        bool withChapters;
        Words runs;  // the side files' runs, then the encode's inputs and subtitle words
    };
    // A chapters file takes input 1, which pushes the subtitle side file to input 2 and turns its
    // map from 1:s:0 into 2:s:0. WebVTT takes two runs before the encode: it is first converted to
    // mov_text, and the packets of that file are then retimed by copying.
    const Case cases[] = {
        {"MP4 text and chapters",
         "clip.mp4",
         subtitle("mov_text"),
         true,
         {"-i SOURCE -map 0:2 -c:s:0 copy -bsf:s " + retiming + " -f mp4 SIDE1",
          "-i SOURCE -f ffmetadata -i CHAPTERS -i SIDE1 -map 2:s:0 -c:s:0 copy -bsf:s " + ending}},
        {"WebVTT converted first",
         "clip.webm",
         subtitle("webvtt"),
         false,
         {"-i SOURCE -map 0:2 -c:s:0 mov_text -ss 0 -f mp4 SIDE1",
          "-i SIDE1 -map 0:s:0 -c:s:0 copy -bsf:s " + retiming + " -f mp4 SIDE2",
          "-i SOURCE -i SIDE2 -map 1:s:0 -c:s:0 copy -bsf:s " + ending}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelpers fake;
        TempDir workspace;
        json source = speedSource("30/1", "30/1", true);
        source["streams"].push_back(c.subtitles);
        if (c.withChapters)
            source["chapters"] = {{{"start_time", "10.000000"}, {"end_time", "20.000000"}, {"tags", {{"title", "B"}}}}};
        fake.setSource(source);
        fake.setPackets(packetLines(1.0 / 30, 60));
        MediaToolJob job =
            test::makeJob(ToolKind::changeVideoSpeed, workspace / c.sourceName, workspace.path(), fake.runner());
        job.options.speed = 2;

        const auto failure = test::failureOf([&] { job.run(); });

        ASSERT_FALSE(failure) << failure->errorDescription();
        auto calls = fake.calls();
        ASSERT_EQ(calls.size(), c.runs.size());
        std::vector<std::string> sideFiles;
        fs::path chapters;
        // Swaps the paths for fixed labels so that the calls can be compared with the table. Side
        // files are numbered by first appearance, so a file written by one call and read by the
        // next keeps its number.
        for (auto& call : calls) {
            for (std::string& word : call) {
                if (word == job.source.string()) word = "SOURCE";
                if (word.starts_with((workspace / "chapters-").string())) {
                    chapters = word;
                    word = "CHAPTERS";
                }
                if (word.starts_with((workspace / "subtitles-").string())) {
                    const auto known = std::find(sideFiles.begin(), sideFiles.end(), word);
                    if (known == sideFiles.end()) sideFiles.push_back(word);
                    // The position is looked up again because push_back may have invalidated the
                    // iterator found above.
                    word = "SIDE" +
                           std::to_string(std::find(sideFiles.begin(), sideFiles.end(), word) - sideFiles.begin() + 1);
                }
            }
        }
        // Leaves out the last call, the encode, which is compared in pieces below. Unlike i <
        // size() - 1, the condition does not wrap around for an empty list.
        for (std::size_t i = 0; i + 1 < calls.size(); ++i) EXPECT_EQ(test::joined(calls[i]), c.runs[i]);
        const std::string encode = test::joined(calls.back());
        const std::string& inputs = c.runs.back();
        // The encode also holds video and audio words that the table leaves out, so the check
        // covers its inputs up to the first -map and, separately, the subtitle words wherever they
        // stand.
        EXPECT_EQ(encode.substr(0, inputs.find(" -map ")), inputs.substr(0, inputs.find(" -map ")));
        EXPECT_NE(encode.find(inputs.substr(inputs.find(" -map ") + 1)), std::string::npos) << encode;
        // The length is 60 / 2 = 30 seconds, and -map_chapters 1 names the ffmetadata input, which
        // comes right after the source.
        EXPECT_NE(encode.find(" -t 30.000000" + std::string(c.withChapters ? " -map_chapters 1 " : " ")),
                  std::string::npos)
            << encode;
        if (c.withChapters) {
            // The chapter from 10 to 20 seconds becomes 5 to 10 at double speed, written in
            // milliseconds.
            EXPECT_EQ(test::readFile(chapters),
                      ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=5000\nEND=10000\ntitle=B\n");
        }
    }
}

TEST(ChangeSpeed, SubtitlesAndChaptersAreRetimedInSideFiles) { checkRetimedSideFiles(); }
TEST(ChangeSpeed, SideFilesUnderADecimalComma) { test::underDecimalComma(checkRetimedSideFiles); }

TEST(ChangeSpeed, RealRunsRetimeEveryStream) {
    TempDir dir;
    test::PercentFolder folder;
    const fs::path cues = dir.write("cues.srt",
                                    "1\n00:00:00,500 --> 00:00:01,000\nOne\n\n"
                                    "2\n00:00:03,000 --> 00:00:03,500\nTwo\n");
    const fs::path chapters = dir.write("chapters.txt",
                                        ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=A\n"
                                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=4000\ntitle=B\n");
    // Inputs are numbered in the order given: 0 the picture, 1 the tone, 2 the cues and 3 the
    // chapters. The -map and -map_chapters words rely on that order.
    const fs::path source = test::makeClip(folder / "clip.mp4", {"-f",
                                                                 "lavfi",
                                                                 "-i",
                                                                 "testsrc2=size=160x120:rate=30:duration=4",
                                                                 "-f",
                                                                 "lavfi",
                                                                 "-i",
                                                                 "sine=duration=4",
                                                                 "-i",
                                                                 cues.string(),
                                                                 "-i",
                                                                 chapters.string(),
                                                                 "-map",
                                                                 "0",
                                                                 "-map",
                                                                 "1",
                                                                 "-map",
                                                                 "2",
                                                                 "-map_chapters",
                                                                 "3",
                                                                 "-c:v",
                                                                 "libx264",
                                                                 "-preset",
                                                                 "ultrafast",
                                                                 "-c:a",
                                                                 "aac",
                                                                 "-c:s",
                                                                 "mov_text"});
    // 30 fps halves to 15 and doubles to 60; four times would be 120 and is held at 60.
    const std::pair<double, double> cases[] = {{0.5, 15}, {2, 60}, {4, 60}};  // speed, output frame rate
    for (const auto& [speed, frameRate] : cases) {
        SCOPED_TRACE(speed);
        MediaToolJob job = test::makeJob(ToolKind::changeVideoSpeed, source, folder.workspace());
        job.options.speed = speed;
        job.run();

        const MediaProbe probe = test::probeOf(job.output);
        const double length = 4 / speed;
        ASSERT_TRUE(probe.firstVideoStream());
        // Allows one output frame of slack, about 0.067 seconds at 15 fps and 0.017 at 60, since
        // video is made of whole frames.
        EXPECT_NEAR(probe.firstVideoStream()->duration, length, 1 / frameRate);
        EXPECT_NEAR(probe.firstVideoStream()->frameRate, frameRate, 0.01);
        ASSERT_EQ(probe.audioStreams().size(), 1u);
        EXPECT_NEAR(probe.audioStreams()[0].duration, length, 1 / frameRate);
        ASSERT_EQ(probe.chapters.size(), 2u);
        // The second chapter spans 2 to 4 seconds in the source, so 0.5 to 1 at four times.
        EXPECT_NEAR(probe.chapters[1].start, 2 / speed, 0.001);
        EXPECT_NEAR(probe.chapters[1].end, 4 / speed, 0.001);
        const std::vector<test::Cue> found = test::cuesOf(job.output);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[1].text, "Two");
        // At half speed the first cue moves from 0.5 to 1 second and the second from 3 to 6.
        EXPECT_NEAR(found[0].start, 0.5 / speed, 0.002);
        EXPECT_NEAR(found[1].start, 3 / speed, 0.002);
        EXPECT_NEAR(found[1].end, 3.5 / speed, 0.002);
    }
}

}  // namespace
}  // namespace tamarindle
