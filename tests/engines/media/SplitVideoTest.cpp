/*
 * Checks the path from requested cut times to finished clips. The table-driven checks of
 * VideoSplitPlan come first: which times are accepted, how equal clips are spaced, and where
 * boundaries land between frames. Whole jobs then run against scripted helpers, so that the exact
 * command words can be compared without encoding, and last against real clips whose brightness
 * tells which frame each part starts with. The table checks are plain void functions, because
 * ASSERT macros need a void return and because the same tables run a second time under a decimal
 * comma.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core/NumberFormat.h"
#include "engines/media/VideoSplitPlan.h"
#include "tests/engines/media/MediaTestSupport.h"

// Split points, their snapping to frames, and the split-video tool.
namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeHelpers;
using test::TempDir;
using Points = std::vector<double>;

// Shared by the refusals for bad spacing, for equal clips that come out too short, and for plans
// in which no cut survives snapping, so a change of wording has to reach each of those paths.
const std::string kPointsFailure = "Add split points at least 0.05 seconds apart, inside the video.";

std::string describe(const Points& points) {
    std::string text;
    for (double point : points) text += (text.empty() ? "" : ", ") + formatShortest(point);
    return "[" + text + "]";
}

// The 0.05 s minimum holds between neighbouring points and towards both ends of the video. In a
// video of 0.09 s, a point at 0.05 leaves only 0.04 s behind it and is refused.
void checkValidatedPoints() {
    struct Case {
        Points points;
        double duration;
        std::optional<Points> sorted;  // none: refused
    };
    // Input may come unsorted and is returned in ascending order. The pair 5.0 and 5.05 must pass
    // although 5.05 - 5.0 comes out just below 0.05 in doubles, so a bare comparison of the
    // difference would refuse it. An empty list, NaN and an endless duration are refused as well.
    const Case cases[] = {
        {{30, 10}, 60, Points{10, 30}},
        {{0.05}, 10, Points{0.05}},
        {{0.0499}, 10, std::nullopt},
        {{9.95}, 10, Points{9.95}},
        {{9.951}, 10, std::nullopt},
        {{5.0, 5.04}, 10, std::nullopt},
        {{5.0, 5.05}, 10, Points{5.0, 5.05}},
        {{0.05}, 0.09, std::nullopt},
        {{}, 10, std::nullopt},
        {{NAN}, 10, std::nullopt},
        {{5}, INFINITY, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.points) + " of " + formatShortest(c.duration));
        if (c.sorted) {
            EXPECT_EQ(VideoSplitPlan::validated(c.points, c.duration), *c.sorted);
        } else {
            const auto failure = test::failureOf([&] { VideoSplitPlan::validated(c.points, c.duration); });
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kind(), ConversionFailure::Kind::invalid);
            EXPECT_EQ(failure->message(), kPointsFailure);
        }
    }
}

// Equal clips yield the inner cut points, one fewer than the clips, rounded to milliseconds: 10 s
// in three gives 3.333 and 6.667. The comparison is exact, so the rounded values must be the same
// doubles as the literals.
void checkEqualClips() {
    struct Case {
        std::int64_t count;
        double duration;
        std::optional<Points> points;
        std::string failure;
    };
    // The count is tested before the spacing. 1001 clips fail as a bad count, while 1000 is still
    // an allowed count and fails only because its points lie too close together.
    const Case cases[] = {
        {3, 10, Points{3.333, 6.667}, ""},
        {2, 0.25, Points{0.125}, ""},
        {1, 10, std::nullopt, "Choose at least two equal clips."},
        {1001, 10, std::nullopt, "Choose at least two equal clips."},
        {2, 0, std::nullopt, "Choose at least two equal clips."},
        {2, NAN, std::nullopt, "Choose at least two equal clips."},
        // 0.01 s apart.
        {1000, 10, std::nullopt, kPointsFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " of " + formatShortest(c.duration));
        if (c.points) {
            EXPECT_EQ(VideoSplitPlan::equalClips(c.count, c.duration), *c.points);
        } else {
            EXPECT_EQ(test::failureOf([&] { VideoSplitPlan::equalClips(c.count, c.duration); })->message(), c.failure);
        }
    }
}

// Frame start times from `first`, `step` apart, up to `last`.
Points frames(double first, double step, double last) {
    Points times;
    // Each time is computed from n instead of by repeated addition, so rounding errors do not pile
    // up. The small tolerance keeps the last frame when first + n * step lands a hair above
    // `last`.
    for (int n = 0; first + n * step <= last + 1e-9; ++n) times.push_back(first + n * step);
    return times;
}

// Boundaries are whole microseconds and include 0 and the duration. A cut goes to the first frame
// at or after the point, then 1 ms ahead of it, so that the frame itself falls into the later
// part: 1.01 at 25 frames per second moves to 1.04 and becomes 1'039'000.
void checkPartBoundaries() {
    using Boundaries = std::vector<std::int64_t>;
    struct Case {
        const char* name;
        Points points;
        Points frameTimes;
        std::optional<Boundaries> boundaries;  // none: refused
        // Counts of points that made no cut of their own. Both stay 0 in the rows that leave them
        // out.
        std::int64_t sharedFrame = 0, outsideFrames = 0;
    };
    const Points everyFortieth = frames(0, 0.04, 9.96);
    const Points everyFifth = frames(0, 0.2, 9.8);
    // With frames 1.5 ms apart, a lead of 1 ms would pass the middle of the gap, so half the gap
    // is used: the frame at 1.0005 gives 999'750. Without frame times the points stay as they are.
    // In "both kinds", 2.01 and 2.06 share the frame at 2.1, which counts one shared point, while
    // 0.05 and 9.95 fall outside the frames from 0.5 to 9.9.
    const Case cases[] = {
        {"on a frame", {1.0}, everyFortieth, Boundaries{0, 999'000, 10'000'000}},
        {"between frames", {1.01}, everyFortieth, Boundaries{0, 1'039'000, 10'000'000}},
        {"frames closer than 2 ms", {1.0}, frames(0, 0.0015, 2), Boundaries{0, 999'750, 10'000'000}},
        {"no frame times", {2.5, 7.25}, {}, Boundaries{0, 2'500'000, 7'250'000, 10'000'000}},
        {"two points before one frame", {1.01, 1.06, 5.0}, everyFifth, Boundaries{0, 1'199'000, 4'999'000, 10'000'000},
         1, 0},
        {"a point after the last frame", {2.0, 9.9}, everyFifth, Boundaries{0, 1'999'000, 10'000'000}, 0, 1},
        {"a point before the first frame", {0.05, 2.0}, frames(0.5, 0.2, 9.9), Boundaries{0, 2'099'000, 10'000'000},
         0, 1},
        {"both kinds", {0.05, 2.01, 2.06, 9.95}, frames(0.5, 0.2, 9.9), Boundaries{0, 2'099'000, 10'000'000}, 1, 2},
        {"nothing left to cut", {9.9}, everyFifth, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.boundaries) {
            const VideoSplitPlan::Parts parts = VideoSplitPlan::partBoundaries(c.points, c.frameTimes, 10);
            EXPECT_EQ(parts.boundaries, *c.boundaries);
            EXPECT_EQ(parts.sharedFrame, c.sharedFrame);
            EXPECT_EQ(parts.outsideFrames, c.outsideFrames);
        } else {
            // The point 9.9 is valid by spacing, but the last frame starts at 9.8. With no cut
            // left the plan must fail, not return the whole video as one part.
            EXPECT_EQ(test::failureOf([&] { VideoSplitPlan::partBoundaries(c.points, c.frameTimes, 10); })->message(),
                      kPointsFailure);
        }
    }
}

TEST(VideoSplitPlan, ValidatedPoints) { checkValidatedPoints(); }
TEST(VideoSplitPlan, EqualClips) { checkEqualClips(); }
TEST(VideoSplitPlan, PartBoundaries) { checkPartBoundaries(); }
TEST(VideoSplitPlan, UnderADecimalComma) {
    test::underDecimalComma([] {
        checkValidatedPoints();
        checkEqualClips();
        checkPartBoundaries();
    });
}

// Numbers such as the duration and sample rate are strings here, as in ffprobe's JSON. The video
// has stream index 0 and the audio index 1, which the expected -map words rely on.
json splitSource(double frameRate) {
    return {
        {"format", {{"duration", "10.000000"}}},
        {"streams",
         {{{"index", 0},
           {"codec_type", "video"},
           {"codec_name", "h264"},
           {"pix_fmt", "yuv420p"},
           {"avg_frame_rate", formatShortest(frameRate)}},
          {{"index", 1}, {"codec_type", "audio"}, {"codec_name", "aac"}, {"channels", 2}, {"sample_rate", "48000"}}}}};
}

std::string packetLines(const Points& times) {
    std::string lines;
    // Six decimals in a fixed format match the way ffprobe prints packet times, whatever the
    // locale.
    for (double time : times) lines += formatFixed(time, 6) + "\n";
    // What ffprobe prints for a packet without a time.
    return lines + "N/A\n";
}

// Every part's own words: its input seek and its length.
void checkSplitArguments() {
    // A keyframe every two seconds.
    const auto encode = [](double frameRate) {
        // The crop rounds odd sizes down to even ones, which yuv420p needs for its halved chroma:
        // a width of 641 becomes 640. The -g value is two seconds of frames, so 50 at 25 frames
        // per second and 10 at 5.
        return "-i SOURCE -map 0:0 -map 0:1 -c:a:0 aac -b:a:0 256k -vf crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0 "
               "-fps_mode:v vfr -enc_time_base:v -1 -c:v libx264 -preset medium -pix_fmt yuv420p -tag:v avc1 -g " +
               formatInteger(std::llround(2 * frameRate)) + " -crf 24 -movflags +faststart";
    };
    struct Case {
        const char* name;
        const char* sourceName;
        double frameRate;
        Points points;
        std::vector<std::string> parts;  // "<before the source> | <after the encoder's words> | <file name>"
        std::vector<std::string> notices;
    };
    // The first part needs no seek and the last no length. For cuts at 2 and 6 the boundaries are
    // 1.999 and 5.999, so the middle part lasts exactly 4 s. In the second row 1.01 and 1.06 share
    // the frame at 1.2, and 9.9 lies after the last frame at 9.8, which raises both notices at
    // once.
    const Case cases[] = {
        {"MP4",
         "clip.mp4",
         25,
         {6.0, 2.0},
         {" | -t 1.999000 | Part 001.mp4", "-ss 1.999000 | -t 4.000000 | Part 002.mp4",
          "-ss 5.999000 |  | Part 003.mp4"},
         {}},
        {"points merged",
         "clip.mp4",
         5,
         {1.01, 1.06, 9.9},
         {" | -t 1.199000 | Part 001.mp4", "-ss 1.199000 |  | Part 002.mp4"},
         {"Some split points fell on the same video frame, so the video was split into 2 parts.",
          "A split point before the first video frame or after the start of the last one was left out, so the video "
          "was split into 2 parts."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelpers fake;
        TempDir workspace;
        fake.setSource(splitSource(c.frameRate));
        // The last frame starts one frame length before the end of the 10 s source: at 9.96 for 25
        // frames per second and at 9.8 for 5.
        fake.setPackets(packetLines(frames(0, 1 / c.frameRate, 10 - 1 / c.frameRate)));
        MediaToolJob job =
            test::makeJob(ToolKind::splitVideo, workspace / c.sourceName, workspace.path(), fake.runner());
        job.options.times = c.points;

        const auto failure = test::failureOf([&] { job.run(); });

        ASSERT_FALSE(failure) << failure->errorDescription();
        EXPECT_EQ(job.notices, c.notices);
        // The second probe must list the packet times of the video stream. Those times are what
        // the cuts snap to.
        EXPECT_EQ(fake.probes().at(1),
                  (std::vector<std::string>{"-v", "error", "-select_streams", "0", "-show_entries", "packet=pts_time",
                                            "-of", "csv=p=0", job.source.string()}));
        const auto calls = fake.calls();
        // One encoder call per part. This has to be an ASSERT, since the loop below indexes the
        // expected parts by call number.
        ASSERT_EQ(calls.size(), c.parts.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            std::vector<std::string> words = calls[i];
            // The output path comes last. It is taken off and compared on its own, because it
            // contains the temporary folder.
            const fs::path file = words.back();
            words.pop_back();
            std::string line = test::joined(words);
            line.replace(line.find(job.source.string()), job.source.string().size(), "SOURCE");
            const std::string encoderWords = encode(c.frameRate);
            // Finding the encoder's words as one unbroken run also proves the order: the seek
            // stands before -i and the length after the codec options.
            const std::size_t at = line.find(encoderWords);
            ASSERT_NE(at, std::string::npos) << line;
            // Drops the space before the encoder's words. The first part has nothing in front, and
            // there at - 1 would wrap round and take the whole line.
            const std::string before = line.substr(0, at == 0 ? 0 : at - 1);
            // The last part ends with the encoder's words, so skipping the space would point one
            // past the end of the line, where substr throws. The clamp yields an empty string
            // instead.
            const std::string after = line.substr(std::min(line.size(), at + encoderWords.size() + 1));
            EXPECT_EQ(before + " | " + after + " | " + file.filename().string(), c.parts[i]);
            EXPECT_EQ(file.parent_path(), job.output);
        }
    }
}

TEST(SplitVideo, Arguments) { checkSplitArguments(); }
TEST(SplitVideo, ArgumentsUnderADecimalComma) { test::underDecimalComma(checkSplitArguments); }

TEST(SplitVideo, PartsTakeTheExtensionOfTheOutputContainer) {
    // MOV and MKV keep their own extension, while M4V and WebM sources come out as MP4.
    const std::pair<const char*, const char*> cases[] = {{"clip.mov", "Part 001.mov"},
                                                         {"clip.mkv", "Part 001.mkv"},
                                                         {"clip.m4v", "Part 001.mp4"},
                                                         {"clip.webm", "Part 001.mp4"}};
    for (const auto& [source, part] : cases) {
        SCOPED_TRACE(source);
        FakeHelpers fake;
        TempDir workspace;
        fake.setSource(splitSource(25));
        MediaToolJob job = test::makeJob(ToolKind::splitVideo, workspace / source, workspace.path(), fake.runner());
        job.options.times = {5};
        job.run();
        EXPECT_EQ(fs::path(fake.calls().at(0).back()), job.output / part);
    }
}

TEST(SplitVideo, RefusesWithoutWritingAPart) {
    struct Case {
        const char* name;
        json source;
        Points points;
        std::string failure;
    };
    // The first row fails on spacing alone. The second passes that check, as 9.9 is 0.1 s before
    // the end, and fails only once the frame times show no frame at or after it.
    const Case cases[] = {
        {"points too close", splitSource(25), {5, 5.01}, kPointsFailure},
        {"only after the last frame", splitSource(5), {9.9}, kPointsFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelpers fake;
        TempDir workspace;
        fake.setSource(c.source);
        fake.setPackets(packetLines(frames(0, 0.2, 9.8)));
        MediaToolJob job = test::makeJob(ToolKind::splitVideo, workspace / "clip.mp4", workspace.path(), fake.runner());
        job.options.times = c.points;
        EXPECT_EQ(test::failureOf([&] { job.run(); })->message(), c.failure);
        // The refusal must come before the first encoder call, so that no partial set of parts is
        // left behind.
        EXPECT_TRUE(fake.calls().empty());
    }
}

// The frames of each part and its first frame's luma (frame n has luma
// `step` × n).
struct PartFrames {
    std::int64_t count = 0;
    // Stays -1 when no frame could be decoded, so an empty part cannot pass for one that starts at
    // frame 0.
    double firstFrame = -1;
    bool hasVideo = false;
};

PartFrames framesOf(const fs::path& part, double lumaStep) {
    PartFrames frames;
    const MediaProbe probe = test::probeOf(part);
    frames.hasVideo = probe.firstVideoStream().has_value();
    const std::vector<double> luma = test::lumaOfFrames(part);
    frames.count = std::int64_t(luma.size());
    // Dividing by the step turns brightness back into a frame number: with a step of 2, a luma of
    // 50 means frame 25.
    if (!luma.empty()) frames.firstFrame = luma.front() / lumaStep;
    return frames;
}

TEST(SplitVideo, RealPartsStartAtTheirCutFrames) {
    test::PercentFolder folder;
    // The steps 2 and 10 must match lumaStep in the cases below. They keep the ramps within eight
    // bits: 100 frames reach 198 and 20 frames reach 190.
    const fs::path fast = test::makeLumaRamp(folder / "ramp.mp4", 25, 4, 2, true);
    const fs::path slow = test::makeLumaRamp(folder / "slides.mov", 5, 4, 10, true);
    struct Case {
        fs::path source;
        double lumaStep;
        Points points;
        std::vector<std::pair<std::string, double>> parts;  // name, first frame
        std::vector<std::string> notices;
    };
    const std::string merged = "Some split points fell on the same video frame, so the video was split into 2 parts.";
    const std::string outside = "A split point before the first video frame or after the start of the last one was "
                                "left out, so the video was split into 2 parts.";
    // At 25 frames per second, 2.5 s falls between frames 62 and 63, so the third part starts with
    // 63. At 5 frames per second, 1.01 and 1.06 both lead to frame 6 at 1.2 s.
    const Case cases[] = {
        {fast, 2, {2.5, 1.0}, {{"Part 001.mp4", 0}, {"Part 002.mp4", 25}, {"Part 003.mp4", 63}}, {}},
        {slow, 10, {1.01, 1.06}, {{"Part 001.mov", 0}, {"Part 002.mov", 6}}, {merged}},
        // 3.9 s lies after the last frame (3.8 s): no part of audio alone.
        {slow, 10, {2.0, 3.9}, {{"Part 001.mov", 0}, {"Part 002.mov", 10}}, {outside}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.filename().string() + " at " + describe(c.points));
        MediaToolJob job = test::makeJob(ToolKind::splitVideo, c.source, folder.workspace());
        job.options.times = c.points;
        job.run();

        EXPECT_EQ(job.notices, c.notices);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(job.output)) names.push_back(entry.path().filename());
        // A directory is listed in no particular order. The zero-padded numbers make the sorted
        // names follow the order of the parts.
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names.size(), c.parts.size());
        std::int64_t total = 0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(names[i], c.parts[i].first);
            const PartFrames frames = framesOf(job.output / names[i], c.lumaStep);
            EXPECT_TRUE(frames.hasVideo) << names[i];
            // Encoding shifts the luma slightly. Half a frame of tolerance still tells
            // neighbouring frames apart.
            EXPECT_NEAR(frames.firstFrame, c.parts[i].second, 0.5) << names[i];
            total += frames.count;
        }
        // The parts together must hold as many frames as the source, which catches a frame lost or
        // written twice at a cut.
        EXPECT_EQ(total, std::int64_t(test::lumaOfFrames(c.source).size()));
    }
}

}  // namespace
}  // namespace tamarindle
