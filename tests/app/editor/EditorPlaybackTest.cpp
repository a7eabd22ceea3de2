/*
 * Exercises the editor model's playhead, its playback and its still frames against a fake player
 * and fake rendering work. What the model asks for lands in lists, player().seeks and
 * work->frames, and the test decides when and how each entry is answered. Frame requests pass one
 * more gate, fireFrameWait(), before they turn into a render. After an answer the tests call
 * settle() and only then look at the model. The ToolKind decides which path is taken: tools that
 * play seek the player, while the still-frame tools render pictures and leave the player alone.
 */
#include <cmath>
#include <limits>
#include <string>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/editor/EditorModel.h"
#include "core/ConversionFailure.h"
#include "core/PreviewWorkspace.h"
#include "core/ProcessCancellation.h"
#include "tests/app/editor/EditorFakes.h"
#include "tests/app/editor/EditorTestLocales.h"

namespace tamarindle {
namespace {

using test::EditorHarness;
using test::pngBytes;
using test::settle;
using test::videoDetails;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A loaded editor of the tool over a 10 s clip at 25 frames per second, its
// range set to start...end.
EditorModel& openRange(EditorHarness& editor, ToolKind tool, double start, double end) {
    // The options are read, changed and written back as a whole, so what the load put into the
    // other fields stays. An end of 0 is used by the cases below to mean that no end is set.
    auto& model = editor.openLoadedMedia(tool, "clip.mp4", videoDetails(10));
    auto options = model.options();
    options.start = start;
    options.end = end;
    model.setOptions(options);
    return model;
}

// Each move is clamped to the range, for example 7.5 + 1 = 8.5 becomes 8. Without an end the
// clip's duration is the limit, so 7.5 + 5 = 12.5 becomes 10. When the end lies before the start,
// as in 5...3, the start wins: 4.04 becomes 5.
TEST(EditorPlayback, StepAndPlaceThePlayheadInsideTheRange) {
    const struct {
        const char* name;
        double start, end, position;
        std::function<void(EditorModel&)> act;
        // Expected both as the model's position and as the time the player is asked to seek to.
        double target;
    } cases[] = {
        {"forward past the end", 2, 8, 7.5, [](EditorModel& m) { m.step(1); }, 8},
        {"forward past the duration without an end", 0, 0, 7.5, [](EditorModel& m) { m.step(5); }, 10},
        {"back past the start", 2, 8, 2.5, [](EditorModel& m) { m.step(-1); }, 2},
        {"an empty range keeps the start", 5, 3, 4, [](EditorModel& m) { m.step(0.04); }, 5},
        {"one frame", 2, 8, 4, [](EditorModel& m) { m.step(0.04); }, 4.04},
        {"placed beyond the end", 2, 8, 0, [](EditorModel& m) { m.seekClamped(9); }, 8},
        {"placed before the start", 2, 8, 5, [](EditorModel& m) { m.seekClamped(1); }, 2},
    };
    test::underEachLocale([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EditorHarness editor;
            auto& model = openRange(editor, ToolKind::trimVideo, c.start, c.end);
            model.setPosition(c.position);
            // Model and player are both set playing, so that the checks below show the move
            // pausing both of them.
            model.setPlaying(true);
            editor.player().play(1);
            c.act(model);
            // Compared with a tolerance of a few units in the last place, because a sum such as 4
            // + 0.04 need not be the very double written as 4.04.
            EXPECT_DOUBLE_EQ(model.position(), c.target);
            // Fatal because the next line indexes the list. Inside this lambda a fatal failure
            // returns from the lambda only and skips its remaining cases.
            ASSERT_EQ(editor.player().seeks.size(), 1u);
            EXPECT_DOUBLE_EQ(editor.player().seeks[0].time, c.target);
            EXPECT_FALSE(model.playing());
            EXPECT_FALSE(editor.player().playing);
            // Without resume the completion starts nothing.
            editor.player().seeks[0].completion(true);
            settle();
            EXPECT_FALSE(model.playing());
        }
    });
}

// Pins the margin at the trim end: 0.0005 s before it counts as the end and restarts, 0.002 s
// before it still plays on from where it is. With no end set and the playhead at 0, play also goes
// through a seek to the start.
TEST(EditorPlayback, PlayRestartsFromTheTrimStartOnlyOutsideTheRange) {
    const struct {
        const char* name;
        ToolKind tool;
        double start, end, position;
        bool restarts;
        // The rate the player must run at, which differs from 1 only for the tool that changes the
        // speed.
        double rate;
    } cases[] = {
        {"0.0005 s before the end", ToolKind::trimVideo, 2, 8, 7.9995, true, 1},
        {"0.002 s before the end", ToolKind::trimVideo, 2, 8, 7.998, false, 1},
        {"before the start", ToolKind::trimVideo, 2, 8, 1, true, 1},
        {"no end", ToolKind::audioChannels, 0, 0, 0, true, 1},
        {"changed speed, inside", ToolKind::changeVideoSpeed, 0, 10, 3, false, 2},
        {"changed speed, at the end", ToolKind::changeVideoSpeed, 0, 10, 10, true, 2},
    };
    test::underEachLocale([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EditorHarness editor;
            auto& model = openRange(editor, c.tool, c.start, c.end);
            auto options = model.options();
            // Set for every tool on purpose: the trim and channel cases must ignore it and play at
            // rate 1.
            options.speed = 2;
            model.setOptions(options);
            model.setPosition(c.position);
            auto& player = editor.player();
            model.togglePlayback();
            if (c.restarts) {
                ASSERT_EQ(player.seeks.size(), 1u);
                EXPECT_EQ(player.seeks[0].time, c.start);
                EXPECT_EQ(model.position(), c.start);
                // A restart is not playback yet. The model starts playing only after the seek to
                // the start has completed.
                EXPECT_FALSE(model.playing());
                player.seeks[0].completion(true);
                settle();
            } else {
                EXPECT_TRUE(player.seeks.empty());
            }
            EXPECT_TRUE(model.playing());
            EXPECT_TRUE(player.playing);
            EXPECT_EQ(player.rate, c.rate);

            // A second toggle pauses, whichever way playback was started.
            model.togglePlayback();
            EXPECT_FALSE(model.playing());
            EXPECT_FALSE(player.playing);
        }
    });
}

// Play Preview differs from the play button at the end of the range: it returns to 0, the
// beginning of the clip, and not to the start of the range, which is set to 2 here to tell the two
// apart.
TEST(EditorPlayback, PlayPreviewAtTheEndStartsFromTheBeginningAtTheNewSpeed) {
    EditorHarness editor;
    auto& model = openRange(editor, ToolKind::changeVideoSpeed, 2, 10);
    model.setPosition(10);
    // Taken after the range is set, so the difference counts only what playAtSpeed adds: one undo
    // step for the new speed.
    const int steps = editor.undo.count();
    model.playAtSpeed(0.5);
    EXPECT_EQ(model.options().speed, 0.5);
    EXPECT_EQ(editor.undo.count(), steps + 1);
    auto& player = editor.player();
    ASSERT_EQ(player.seeks.size(), 1u);
    EXPECT_EQ(player.seeks[0].time, 0);
    // While the seek runs, another Play Preview only stores its speed.
    model.playAtSpeed(4);
    EXPECT_FALSE(player.playing);
    EXPECT_EQ(model.options().speed, 4);
    // The seek was begun for speed 0.5, yet playback must start at 4, the speed in the options
    // when the completion arrives.
    player.seeks[0].completion(true);
    settle();
    EXPECT_TRUE(model.playing());
    EXPECT_EQ(player.rate, 4);

    // Inside the range a new speed applies at once, and the seek count stays at 1.
    model.setPosition(5);
    model.playAtSpeed(2);
    EXPECT_EQ(player.rate, 2);
    EXPECT_EQ(player.seeks.size(), 1u);
}

// Two seeks overlap, the first with resume and the second without. The model must follow the
// second in everything: its target, its completion and its choice not to play.
TEST(EditorPlayback, OnlyTheLatestSeekCompletes) {
    EditorHarness editor;
    auto& model = openRange(editor, ToolKind::trimVideo, 0, 10);
    auto& player = editor.player();
    model.seek(3, true);
    model.seek(5, false);
    EXPECT_EQ(model.position(), 5);
    // A tick during a pending seek reports a time from before the jump. Were it taken over, the
    // playhead would leap from 5 back to 1.
    player.tickAt(1);
    EXPECT_EQ(model.position(), 5);

    // The first completion is stale: no playback, and the ticks still wait.
    player.seeks[0].completion(true);
    settle();
    player.tickAt(1.5);
    EXPECT_EQ(model.position(), 5);
    EXPECT_FALSE(model.playing());

    // The completion of the latest seek lets the ticks through again, so 5.04 now moves the
    // playhead.
    player.seeks[1].completion(true);
    settle();
    player.tickAt(5.04);
    EXPECT_EQ(model.position(), 5.04);
    // An unknown time leaves the playhead.
    player.tickAt(kNaN);
    EXPECT_EQ(model.position(), 5.04);
    EXPECT_FALSE(model.playing());
    EXPECT_EQ(player.plays, 0);
}

// A completion of false means the seek did not finish, so even a seek asked to resume leaves the
// editor paused, with the playhead on the target.
TEST(EditorPlayback, AnInterruptedSeekDoesNotResume) {
    EditorHarness editor;
    auto& model = openRange(editor, ToolKind::trimVideo, 0, 10);
    model.seek(3, true);
    editor.player().seeks[0].completion(false);
    settle();
    EXPECT_FALSE(model.playing());
    editor.player().tickAt(3);
    EXPECT_EQ(model.position(), 3);
}

// Ticks come at intervals, so playback is noticed only after it has run past the end, here at
// 8.013. The model then pauses, puts the playhead on 8 and seeks the player back to the same time.
TEST(EditorPlayback, PlaybackStopsExactlyAtTheTrimEnd) {
    for (ToolKind tool : {ToolKind::trimVideo, ToolKind::trimAudio, ToolKind::changeVideoSpeed}) {
        SCOPED_TRACE(std::string(tool.rawValue()));
        EditorHarness editor;
        auto& model = openRange(editor, tool, 2, 8);
        auto& player = editor.player();
        // Position 3 lies inside the range, so play needs no seek and the one counted below can
        // only come from the stop at the end.
        model.setPosition(3);
        model.togglePlayback();
        player.tickAt(7.97);
        EXPECT_EQ(model.position(), 7.97);
        EXPECT_TRUE(model.playing());
        player.tickAt(8.013);
        EXPECT_FALSE(model.playing());
        EXPECT_FALSE(player.playing);
        EXPECT_EQ(model.position(), 8);
        ASSERT_EQ(player.seeks.size(), 1u);
        EXPECT_EQ(player.seeks[0].time, 8);
        player.seeks[0].completion(true);
        settle();
        EXPECT_FALSE(model.playing());
    }
    // Other tools play on past it.
    EditorHarness editor;
    // The same range with a tool that does not stop at it: a tick at 8.5 is taken as it is.
    auto& model = openRange(editor, ToolKind::audioToVideo, 2, 8);
    model.setPosition(3);
    model.togglePlayback();
    editor.player().tickAt(8.5);
    EXPECT_TRUE(model.playing());
    EXPECT_EQ(model.position(), 8.5);
}

// For these tools a seek becomes a frame request: the player gets no call, its ticks are ignored,
// and the resume flag has no effect even after the picture has arrived.
TEST(EditorPlayback, StillFrameToolsNeverTickOrPlay) {
    for (ToolKind tool : {ToolKind::cropVideo, ToolKind::videoSnapshots, ToolKind::splitVideo}) {
        SCOPED_TRACE(std::string(tool.rawValue()));
        EditorHarness editor;
        auto& model = openRange(editor, tool, 0, 10);
        auto& player = editor.player();
        player.tickAt(3);
        EXPECT_EQ(model.position(), 0);
        model.seek(2, true);
        EXPECT_TRUE(player.seeks.empty());
        EXPECT_EQ(model.position(), 2);
        EXPECT_TRUE(model.frameLoading());
        ASSERT_TRUE(editor.fireFrameWait());
        ASSERT_EQ(editor.work->frames.size(), 1u);
        editor.work->frames[0].answer(pngBytes(640, 360));
        settle();
        player.tickAt(4);
        EXPECT_EQ(model.position(), 2);
        EXPECT_FALSE(model.playing());
        EXPECT_EQ(player.plays, 0);
    }
}

// The last frame starts one frame length before the end: 10 - 1/25 = 9.96 and 4 - 1/25 = 3.96. A
// clip of 0.02 s is shorter than 1/30 s, and without media facts there is no duration, so both
// give 0.
TEST(EditorStillFrames, TheLastFrameBoundsTheRequestedTime) {
    const struct {
        const char* name;
        std::optional<MediaDetails> media;
        double requested;
        double last;
    } cases[] = {
        {"10 s at 25 frames per second", videoDetails(10, 25), 12, 9.96},
        {"5 s on a 4 s clip", videoDetails(4, 25), 5, 3.96},
        {"a time before the start", videoDetails(4, 25), -1, 3.96},
        {"a time that is not a number", videoDetails(4, 25), kNaN, 3.96},
        {"a clip shorter than a frame", videoDetails(0.02, 30), 1, 0},
        {"no media facts", std::nullopt, 1, 0},
    };
    test::underEachLocale([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EditorHarness editor;
            auto& model = editor.openLoaded(ToolKind::videoSnapshots, {"clip.mp4"}, {.media = c.media});
            EXPECT_DOUBLE_EQ(model.lastFrameTime(), c.last);
            model.loadFrame(c.requested);
            // NaN needs its own branch: it is not below 0, and std::min would hand it back, as
            // each comparison with it is false.
            const double expected = c.requested < 0 ? 0 : std::isnan(c.requested) ? c.last : std::min(c.requested, c.last);
            EXPECT_DOUBLE_EQ(model.position(), expected);
            ASSERT_TRUE(editor.fireFrameWait());
            ASSERT_EQ(editor.work->frames.size(), 1u);
            EXPECT_DOUBLE_EQ(editor.work->frames[0].input.time, expected);
        }
    });
}

// Both requests share one wait, so a single render starts, for the later time 2. The request also
// pauses a running player.
TEST(EditorStillFrames, QuickRequestsRenderOnlyTheLastFrame) {
    EditorHarness editor;
    auto& model = openRange(editor, ToolKind::cropVideo, 0, 10);
    editor.player().play(1);
    model.setPlaying(true);
    model.loadFrame(1);
    model.loadFrame(2);
    EXPECT_FALSE(model.playing());
    EXPECT_FALSE(editor.player().playing);
    ASSERT_TRUE(editor.fireFrameWait());
    EXPECT_FALSE(editor.fireFrameWait());
    ASSERT_EQ(editor.work->frames.size(), 1u);
    const auto& frame = editor.work->frames[0];
    EXPECT_EQ(frame.input.time, 2);
    EXPECT_EQ(frame.input.source, model.urls()[0]);
    EXPECT_EQ(frame.input.folder, model.workspace()->directory());

    frame.answer(pngBytes(640, 360, Qt::green));
    settle();
    EXPECT_FALSE(model.frameLoading());
    // The still is the reduced picture, while imageSize() keeps reporting the dimensions of the
    // video.
    EXPECT_EQ(model.image().size(), QSize(640, 360));
    EXPECT_EQ(model.imageSize(), QSize(1920, 1080));
    EXPECT_FALSE(model.workspace()->isActive(frame.request->id()));
}

// Here the wait ends after each request, so three renders really start and each new one cancels
// the one before.
TEST(EditorStillFrames, ASupersededRenderDropsItsFrameAndItsFailure) {
    EditorHarness editor;
    auto& model = openRange(editor, ToolKind::videoSnapshots, 0, 10);
    for (double time : {1, 2, 3}) {
        model.loadFrame(time);
        ASSERT_TRUE(editor.fireFrameWait());
    }
    auto& frames = editor.work->frames;
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[0].request->cancellation()->isCancelled());
    EXPECT_TRUE(frames[1].request->cancellation()->isCancelled());
    EXPECT_FALSE(frames[2].request->cancellation()->isCancelled());

    // The two superseded renders answer late, one with a picture and one with its cancellation.
    // Neither may show, and loading goes on because the third is still open.
    frames[0].answer(pngBytes(640, 360, Qt::red));
    frames[1].answer(std::make_exception_ptr(ConversionFailure::cancelled()));
    settle();
    EXPECT_TRUE(model.image().isNull());
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_TRUE(model.frameLoading());

    frames[2].answer(std::make_exception_ptr(ConversionFailure::failed("Unable to read the frame.")));
    settle();
    EXPECT_EQ(model.error(), "Unable to read the frame.");
    EXPECT_FALSE(model.frameLoading());
    // Every request leaves the workspace, the superseded ones as well as the one that failed.
    for (const auto& frame : frames) EXPECT_FALSE(model.workspace()->isActive(frame.request->id()));
}

// Closing finds one render running and one request waiting. The wait is dropped, the late picture
// is ignored, and a request made after the close starts no render. The folder is checked last,
// when the running work has answered.
TEST(EditorStillFrames, NothingRendersOrShowsAfterClose) {
    EditorHarness editor;
    auto& model = openRange(editor, ToolKind::splitVideo, 0, 10);
    model.loadFrame(1);
    ASSERT_TRUE(editor.fireFrameWait());
    model.loadFrame(2);  // still waiting when the window closes
    model.close();
    EXPECT_FALSE(editor.fireFrameWait());
    editor.work->frames[0].answer(pngBytes(640, 360));
    // The timeline thumbnails' work ends as the closed workspace makes it.
    ASSERT_EQ(editor.work->timelines.size(), 1u);
    editor.work->timelines[0].answer(std::make_exception_ptr(ConversionFailure::cancelled()));
    settle();
    model.loadFrame(3);
    editor.fireFrameWait();
    EXPECT_EQ(editor.work->frames.size(), 1u);
    EXPECT_TRUE(model.image().isNull());
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(model.workspace()->directory()));
}

}  // namespace
}  // namespace tamarindle
