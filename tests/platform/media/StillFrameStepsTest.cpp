#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include "core/MediaDetails.h"
#include "core/NumberFormat.h"
#include "core/SecondsFormat.h"
#include "engines/media/MediaToolJob.h"
#include "platform/media/LibraryMediaReader.h"
#include "platform/media/MediaInput.h"
#include "platform/media/VideoFrames.h"
#include "tests/engines/media/MediaTestSupport.h"

// "Previous frame" and "Next frame" as the editor steps them, on the films
// whose frames a still is most easily wrong about: B-frames, open groups of
// pictures, variable frame rates, a late start and an edit list. Each still
// is the frame ffmpeg gives for a seek to its time, pixel for pixel, and the
// image the snapshots tool saves for that time.
namespace tamarindle {
namespace {

namespace fs = std::filesystem;

// Frame n carries n in two grey halves: 16 + 4 (n mod 50) above, 16 + 4
// (n div 50) below.
const std::string kNumbered =
    "format=yuv420p,geq=lum='if(lt(Y\\,H/2)\\,16+4*mod(N\\,50)\\,16+4*floor(N/50))':cb=128:cr=128";

struct Film {
    const char* name;
    std::int64_t frames;  // as a decoder shows them
    std::int64_t start;   // the frame the presses start from
    // Whether a seek reaches every frame. One to a time just before a
    // keyframe of an open group lands on that keyframe, and the frames shown
    // before it, which refer to the group before, are not decoded.
    bool everyFrame = true;
};

const Film kFilms[] = {
    {"b-frames.mp4", 100, 40},      {"open-gop.mp4", 94, 15, false}, {"24-then-60.mp4", 420, 105},
    {"jittered.mp4", 120, 10},      {"late.mkv", 120, 99},            {"edit-list.mp4", 67, 0},
};

class StillFrameSteps : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        const auto color = [](const std::string& rate, const std::string& seconds) {
            return std::vector<std::string>{"-f", "lavfi", "-i",
                                            "color=size=160x120:rate=" + rate + ":duration=" + seconds};
        };
        const auto with = [](std::vector<std::string> words, const std::vector<std::string>& more) {
            words.insert(words.end(), more.begin(), more.end());
            return words;
        };
        const fs::path bframes = test::makeClip(
            *dir_ / "b-frames.mp4", with(color("25", "4"), {"-vf", kNumbered, "-c:v", "libx264", "-bf", "3", "-g",
                                                             "50", "-pix_fmt", "yuv420p"}));
        test::makeClip(*dir_ / "open-gop.mp4",
                       with(color("25", "4"), {"-vf", kNumbered, "-c:v", "libx265", "-x265-params",
                                               "keyint=25:min-keyint=25:open-gop=1:log-level=error", "-pix_fmt",
                                               "yuv420p"}));
        // 5 s at 24 fps, then 5 s at 60 fps.
        test::makeClip(*dir_ / "24-then-60.mp4",
                       with(color("120", "10"),
                            {"-vf",
                             "select='if(lt(t\\,5)\\,not(mod(n\\,5))\\,not(mod(n\\,2)))',"
                             "setpts='if(lt(N\\,120)\\,N/24\\,5+(N-120)/60)/TB'," +
                                 kNumbered,
                             "-fps_mode", "vfr", "-c:v", "libx264", "-pix_fmt", "yuv420p"}));
        // 30 fps with every third frame 12 ms late.
        const fs::path even = test::makeClip(
            *dir_ / "even.mp4", with(color("30", "4"), {"-vf", kNumbered, "-c:v", "libx264", "-pix_fmt", "yuv420p"}));
        test::makeClip(*dir_ / "jittered.mp4",
                       {"-i", even.string(), "-c", "copy", "-bsf:v",
                        "setts=pts='PTS+eq(mod(round(PTS*TB*30)\\,3)\\,2)*round(0.012/TB)'"});
        // Starting at 10 s; Matroska gives no stream its length.
        test::makeClip(*dir_ / "late.mkv", {"-i", even.string(), "-c", "copy", "-output_ts_offset", "10"});
        // Cut at 1.3 s by copying: an edit list leaves out the frames before.
        test::makeClip(*dir_ / "edit-list.mp4", {"-ss", "1.3", "-i", bframes.string(), "-c", "copy"});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // The film's details as the editor gets them: the description and the
    // frames' stamps.
    static MediaDetails detailsOf(const fs::path& file) {
        MediaDetails details = MediaDetails::parse(LibraryMediaReader::shared()->describe(file, nullptr));
        MediaInput input(file, nullptr);
        details.frameTicks = input.videoFrameStamps().ticks;
        return details;
    }

    // The presses: 20 times "Next frame" from the film's start frame, then
    // 20 times "Previous frame", as times.
    static std::vector<double> pressTimes(const MediaDetails& details, std::int64_t start) {
        std::vector<double> times = {details.frameTime(start)};
        for (int press = 0; press < 40; ++press)
            times.push_back(details.steppedFrameTime(times.back(), press < 20 ? 1 : -1));
        return times;
    }

    static test::TempDir* dir_;
};

test::TempDir* StillFrameSteps::dir_ = nullptr;

// The tests that ask ffmpeg for every frame they check.
class LargeStillFrameSteps : public StillFrameSteps {};

// The planes of a frame, row after row without padding.
std::string planesOf(const AVFrame& frame) {
    std::string bytes;
    for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? frame.width : (frame.width + 1) / 2;
        const int height = plane == 0 ? frame.height : (frame.height + 1) / 2;
        for (int y = 0; y < height; ++y)
            bytes.append(reinterpret_cast<const char*>(frame.data[plane] + std::ptrdiff_t(y) * frame.linesize[plane]),
                         std::size_t(width));
    }
    return bytes;
}

// The number a frame carries, from the middle of its two halves of luma.
std::int64_t numberOf(const std::string& planes, int width, int height) {
    const auto level = [&](int row) {
        return std::lround((static_cast<unsigned char>(planes[std::size_t(row) * width + width / 2]) - 16) / 4.0);
    };
    return level(height / 4) + 50 * level(3 * height / 4);
}

// What ffmpeg decodes for "-ss <seek> -i <file> -frames:v 1"; empty when it
// gives no frame.
std::string helperPlanes(const fs::path& file, const std::string& seek, const fs::path& folder) {
    const fs::path raw = folder / "helper.yuv";
    std::error_code ignored;
    fs::remove(raw, ignored);
    EngineRunner(test::realHelpers)
        .ffmpegWithoutProgress({"-ss", seek, "-i", file.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                "yuv420p", raw.string()},
                               folder);
    return fs::exists(raw) ? test::readFile(raw) : std::string();
}

TEST_F(StillFrameSteps, TheStampsAreTheFramesADecoderShows) {
    for (const Film& film : kFilms) {
        SCOPED_TRACE(film.name);
        const fs::path file = *dir_ / film.name;
        std::vector<std::int64_t> shown;
        const EngineRunner runner(test::realHelpers);
        runner.run(runner.executable("ffprobe"),
                   {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=best_effort_timestamp", "-of",
                    "csv=p=0", file.string()},
                   dir_->path(), std::nullopt, false, {},
                   [&](const std::string& line) {
                       // A frame with side data closes its line with a comma
                       // and an empty one.
                       if (!line.empty()) shown.push_back(parseInteger(line.substr(0, line.find(','))).value_or(-1));
                   });
        std::sort(shown.begin(), shown.end());
        MediaInput input(file, nullptr);
        const VideoFrameStamps stamps = input.videoFrameStamps();
        if (film.everyFrame) {
            EXPECT_EQ(stamps.ticks, shown);
        } else {
            EXPECT_TRUE(std::includes(shown.begin(), shown.end(), stamps.ticks.begin(), stamps.ticks.end()));
            EXPECT_LT(stamps.ticks.size(), shown.size());
        }
        EXPECT_EQ(std::int64_t(stamps.ticks.size()), film.frames);
        EXPECT_FALSE(stamps.cutShort);
    }
}

// 40 presses from one file kept open, as the editor's worker keeps it.
TEST_F(LargeStillFrameSteps, EveryPressShowsTheFrameTheHelperGivesForItsTime) {
    for (const Film& film : kFilms) {
        SCOPED_TRACE(film.name);
        const fs::path file = *dir_ / film.name;
        const MediaDetails details = detailsOf(file);
        MediaInput input(file, nullptr);
        VideoFrames frames(input);
        const std::vector<double> times = pressTimes(details, film.start);
        std::int64_t first = -1;
        std::string before;
        for (std::size_t press = 0; press < times.size(); ++press) {
            const std::string seek = formatSeconds(times[press]);
            SCOPED_TRACE(seek);
            const std::int64_t frame = std::min(film.start + std::int64_t(press <= 20 ? press : 40 - press),
                                                film.frames - 1);
            EXPECT_EQ(details.frameAtSeek(times[press]), frame);
            const AVFrame& still = frames.frameAt(seek);
            const std::string planes = planesOf(still);
            const std::string wanted = helperPlanes(file, seek, dir_->path());
            ASSERT_EQ(planes.size(), wanted.size());
            EXPECT_TRUE(planes == wanted);
            // Each press shows the next frame in order, none left out.
            if (first < 0) first = numberOf(planes, still.width, still.height) - frame;
            if (film.everyFrame) EXPECT_EQ(numberOf(planes, still.width, still.height), first + frame);
            // No press leaves the picture as it was.
            EXPECT_FALSE(planes == before);
            before = planes;
        }
    }
}

TEST_F(LargeStillFrameSteps, TheSnapshotOfEachPressIsItsStill) {
    for (const Film& film : kFilms) {
        SCOPED_TRACE(film.name);
        const fs::path file = *dir_ / film.name;
        const MediaDetails details = detailsOf(file);
        std::vector<double> times = pressTimes(details, film.start);
        // The presses back visit the same frames again.
        times.resize(21);
        times.erase(std::unique(times.begin(), times.end()), times.end());

        test::TempDir workspace;
        MediaToolJob job = test::makeJob(ToolKind::videoSnapshots, file, workspace.path());
        job.options.times = times;
        job.run();
        EXPECT_TRUE(job.notices.empty());

        MediaInput input(file, nullptr);
        VideoFrames frames(input);
        for (std::size_t i = 0; i < times.size(); ++i) {
            const std::string seek = formatSeconds(times[i]);
            SCOPED_TRACE(seek);
            const AVFrame& still = frames.frameAt(seek);
            const std::int64_t number = numberOf(planesOf(still), still.width, still.height);
            // The image is full-range grey: 255/219 of the luma above 16.
            const fs::path image =
                job.output / ("Frame " + formatInteger(std::int64_t(i + 1), 3) + " - " + formatFixed(times[i], 3) + "s.png");
            const fs::path grey = workspace / "grey.raw";
            std::error_code ignored;
            fs::remove(grey, ignored);
            EngineRunner(test::realHelpers)
                .ffmpegWithoutProgress({"-i", image.string(), "-f", "rawvideo", "-pix_fmt", "gray", grey.string()},
                                       workspace.path());
            std::string luma = test::readFile(grey);
            ASSERT_EQ(luma.size(), std::size_t(still.width) * still.height);
            for (char& level : luma)
                level = static_cast<char>(16 + std::lround(static_cast<unsigned char>(level) * 219 / 255.0));
            EXPECT_EQ(numberOf(luma, still.width, still.height), number);
        }
    }
}

// A film whose index promises more than the file holds: the stamps stop at
// the frames that are there and say the file was cut short.
TEST_F(StillFrameSteps, AFileCutShortIsToldByItsStamps) {
    const fs::path whole = test::makeClip(*dir_ / "whole.mp4", {"-f", "lavfi", "-i",
                                                                 "testsrc2=size=160x120:rate=25:duration=4", "-c:v",
                                                                 "libx264", "-movflags", "+faststart"});
    const fs::path cut = *dir_ / "cut.mp4";
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) / 2);
    MediaInput input(cut, nullptr);
    const VideoFrameStamps stamps = input.videoFrameStamps();
    EXPECT_TRUE(stamps.cutShort);
    EXPECT_GT(stamps.ticks.size(), 10u);
    EXPECT_LT(stamps.ticks.size(), 90u);
}

}  // namespace
}  // namespace tamarindle
