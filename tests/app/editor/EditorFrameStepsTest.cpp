#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "app/editor/EditorModel.h"
#include "tests/app/editor/EditorFakes.h"

// "Previous frame", "Next frame", the frames chosen and the playhead's end,
// counted by the frames' own stamps: frames at uneven times are each one
// press apart, chosen once, and the last one is reachable.
namespace tamarindle {
namespace {

using test::EditorHarness;
using test::videoDetails;

// A film on a clock of 1/`clock` s whose frames are stamped `ticks`.
MediaDetails filmOf(std::vector<std::int64_t> ticks, double duration, double frameRate, std::int64_t clock = 15360) {
    MediaDetails media = videoDetails(duration, frameRate);
    media.timeBaseNumerator = 1;
    media.timeBaseDenominator = clock;
    media.firstFrameTick = ticks.front();
    media.frameTicks = std::move(ticks);
    return media;
}

// 5 s at 24 fps, then 5 s at 60 fps: 420 frames, the last at 9.983 s.
MediaDetails twentyFourThenSixty() {
    std::vector<std::int64_t> ticks;
    for (int frame = 0; frame < 120; ++frame) ticks.push_back(frame * 640);
    for (int frame = 0; frame < 300; ++frame) ticks.push_back(76800 + frame * 256);
    return filmOf(std::move(ticks), 10, 42);
}

// 4 s at 30 fps, every third frame 12 ms late.
MediaDetails jittered() {
    std::vector<std::int64_t> ticks;
    for (int frame = 0; frame < 120; ++frame) ticks.push_back(frame * 512 + (frame % 3 == 2 ? 184 : 0));
    return filmOf(std::move(ticks), 4, 30);
}

TEST(EditorFrameSteps, EveryFrameIsOnePressApartAndChosenOnce) {
    const struct {
        const char* name;
        MediaDetails media;
        double last;
    } films[] = {{"24 then 60", twentyFourThenSixty(), 9.983334}, {"jittered", jittered(), 3.978646}};
    for (const auto& film : films) {
        SCOPED_TRACE(film.name);
        EditorHarness editor;
        auto& model = editor.openLoadedMedia(ToolKind::videoSnapshots, "clip.mp4", film.media);
        const auto count = static_cast<std::int64_t>(film.media.frameTicks.size());
        EXPECT_NEAR(model.lastFrameTime(), film.last, 1e-9);

        // The first frame is chosen when the editor opens.
        EXPECT_EQ(model.addSnapshotFrame(), 0);
        for (std::int64_t frame = 1; frame < count; ++frame) {
            model.stepFrames(1);
            ASSERT_EQ(film.media.frameAtSeek(model.position()), frame);
            ASSERT_EQ(model.addSnapshotFrame(), std::nullopt);
        }
        EXPECT_DOUBLE_EQ(model.position(), model.lastFrameTime());
        model.stepFrames(1);
        EXPECT_DOUBLE_EQ(model.position(), model.lastFrameTime());

        // One time for each frame; a time in the same frame is refused.
        std::set<std::int64_t> chosen;
        for (double time : model.options().times) chosen.insert(film.media.frameAtSeek(time));
        EXPECT_EQ(model.options().times.size(), std::size_t(count));
        EXPECT_EQ(chosen.size(), std::size_t(count));
        model.loadFrame(film.media.frameTime(count / 2) - 0.0005);
        EXPECT_EQ(model.addSnapshotFrame(), film.media.frameTime(count / 2));

        for (std::int64_t frame = count / 2 - 1; frame >= 0; --frame) {
            model.stepFrames(-1);
            ASSERT_EQ(film.media.frameAtSeek(model.position()), frame);
        }
        EXPECT_EQ(model.position(), 0);
    }
}

// The player shows the frame at or before the playhead: a step goes from
// that frame.
TEST(EditorFrameSteps, ThePlayerStepsFromTheFrameItShows) {
    EditorHarness editor;
    const MediaDetails media = twentyFourThenSixty();
    auto& model = editor.openLoadedMedia(ToolKind::trimVideo, "clip.mp4", media);
    const struct {
        double playhead;
        int frames;
        std::int64_t frame;
    } steps[] = {{0.05, 1, 2}, {0.05, -1, 0}, {1.0 / 12, 1, 3}, {5.01, 1, 121}, {5.01, -1, 119}, {9.99, 1, 419}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.playhead);
        editor.player().tickAt(step.playhead);
        ASSERT_EQ(model.position(), step.playhead);
        model.stepFrames(step.frames);
        EXPECT_EQ(model.position(), media.frameTime(step.frame));
        editor.player().seeks.back().completion(true);
        test::settle();
    }
}

// A Matroska film that starts at 10 s and tells no stream's length: the
// container's length counts from 0, the frames end at 3.967 s after the
// start, and so does the playhead.
TEST(EditorFrameSteps, ThePlayheadEndsAtTheLastFrameOfALateFilm) {
    std::vector<std::int64_t> ticks;
    for (int frame = 0; frame < 120; ++frame) ticks.push_back(10000 + std::lround(frame * 1000 / 30.0));
    MediaDetails media = filmOf(std::move(ticks), 14, 30, 1000);
    media.startMicroseconds = 10'000'000;
    EditorHarness editor;
    auto& model = editor.openLoadedMedia(ToolKind::videoSnapshots, "late.mkv", media);
    EXPECT_NEAR(model.lastFrameTime(), 3.967, 1e-9);
    EXPECT_NEAR(model.videoEnd(), 3.967 + 1 / 30.0, 1e-9);
    model.loadFrame(13.9);
    EXPECT_NEAR(model.position(), 3.967, 1e-9);
    EXPECT_EQ(model.addSnapshotFrame(), std::nullopt);
    model.stepFrames(-1);
    EXPECT_NEAR(model.position(), 3.933, 1e-9);
    EXPECT_EQ(media.frameAtSeek(model.position()), 118);
}

// A file cut short whose index is whole: the editor says so when it opens
// and offers the part that is there.
TEST(EditorFrameSteps, AFileThatEndsEarlyOffersWhatItHolds) {
    std::vector<std::int64_t> ticks;
    for (int frame = 0; frame < 49; ++frame) ticks.push_back(frame * 512);
    MediaDetails media = filmOf(std::move(ticks), 4, 25, 12800);
    media.endsEarly = true;
    for (const ToolKind tool : {ToolKind::trimVideo, ToolKind::videoSnapshots}) {
        EditorHarness editor;
        auto& model = editor.openLoadedMedia(tool, "cut.mp4", media);
        EXPECT_EQ(model.error(), "This file ends early, at 0:01.96. Only the part before it can be used.");
        ASSERT_TRUE(model.media());
        EXPECT_NEAR(model.media()->duration, 1.96, 1e-9);
        EXPECT_NEAR(model.lastFrameTime(), 1.92, 1e-9);
        if (tool == ToolKind::trimVideo) EXPECT_NEAR(model.options().end, 1.96, 1e-9);
    }
}

}  // namespace
}  // namespace tamarindle
