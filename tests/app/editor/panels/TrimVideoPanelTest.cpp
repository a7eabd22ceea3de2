/*
 * Checks the trim video panel: first the pure mapping from loading, player and error to what is
 * shown and enabled, then a live panel over a harness whose player records seeks and lets the test
 * complete them. Clicks and keys go through the panel to the model, and the tests read back the
 * position, the labels and the options handed over for saving. Labels can follow the model later
 * than the call that changed it, so tests settle or wait before reading them.
 */
#include "app/editor/panels/TrimVideoPanel.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/editor/Timecode.h"
#include "app/editor/panels/PanelControls.h"
#include "app/editor/panels/PlaybackPanelState.h"
#include "app/editor/panels/VideoPreviewArea.h"
#include "tests/app/editor/panels/PanelFixture.h"

namespace tamarindle {
namespace {

using test::EditorHarness;
using test::ShownPanel;

TEST(PlaybackPanelState, FollowsLoadingPlayerErrorAndPlayback) {
    using Inputs = PlaybackPanelState::Inputs;
    // Loading wins over a player that is already there. After loading, an error takes away apply
    // but leaves the controls, even without a player, unless the load itself failed.
    const struct {
        Inputs inputs;
        bool video, controls, apply;
    } rows[] = {
        {{.loading = true, .hasPlayer = false}, false, false, false},
        {{.loading = true, .hasPlayer = true, .hasError = true}, false, false, false},
        {{.loading = false, .hasPlayer = true}, true, true, true},
        {{.loading = false, .hasPlayer = false, .hasError = true}, false, true, false},
        {{.loading = false, .hasPlayer = true, .hasError = true}, true, true, false},
        // Nothing to play or step after a failed load.
        {{.loading = false, .hasPlayer = false, .hasError = true, .loadFailed = true}, false, false, false},
    };
    for (const auto& row : rows) {
        const auto state = PlaybackPanelState::of(row.inputs);
        EXPECT_EQ(state.showsVideo, row.video);
        EXPECT_EQ(state.controlsEnabled, row.controls);
        EXPECT_EQ(state.applyEnabled, row.apply);
    }
    EXPECT_EQ(PlaybackPanelState::of({.loading = false, .playing = true}).playTitle, "Pause Preview");
    EXPECT_EQ(PlaybackPanelState::of({.loading = false, .playing = true}).playSymbol, "pause.fill");
    EXPECT_EQ(PlaybackPanelState::of({.loading = false, .playing = false}).playTitle, "Play Preview");
}

TEST(TrimVideoPanel, BeforeLoadingNothingRunsAndReturnDoesNotApply) {
    EditorHarness harness;
    EditorModel& model = harness.open(ToolKind::trimVideo, {"clip.mp4"});
    ShownPanel<TrimVideoPanel> shown(model);
    auto* panel = shown.panel;
    EXPECT_FALSE(panel->preview()->showsVideo());
    EXPECT_FALSE(panel->playButton()->isEnabled());
    EXPECT_FALSE(panel->previousFrame()->isEnabled());
    EXPECT_FALSE(panel->nextFrame()->isEnabled());
    EXPECT_FALSE(panel->primaryButton()->isEnabled());
    // Return is a second way to apply, so the disabled button alone would not prove that nothing
    // gets saved.
    shown.pressReturn();
    EXPECT_TRUE(harness.saved.empty());
    shown.screenshot("editor-trim-video-loading");
}

TEST(TrimVideoPanel, StepsByOneFrameInsideTheRangeAndPlays) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::trimVideo, "clip.mp4", test::videoDetails(10, 25));
    ShownPanel<TrimVideoPanel> shown(model);
    auto* panel = shown.panel;
    EXPECT_TRUE(panel->nextFrame()->isEnabled());
    EXPECT_EQ(panel->previousFrame()->accessibleName(), "Previous frame");
    EXPECT_EQ(panel->nextFrame()->accessibleName(), "Next frame");

    panel->nextFrame()->click();
    // At 25 frames a second one frame lasts 1 / 25 = 0.04 s. The tolerance allows for binary
    // rounding.
    EXPECT_NEAR(model.position(), 0.04, 1e-9);
    // The position changes with the click, but the time label may follow later, so this waits for
    // it.
    EXPECT_TRUE(test::waitUntil([&] { return panel->time()->text() == formatTimecode(0.04); }));
    // At the trim start, a step back stays there.
    panel->previousFrame()->click();
    // The first click goes from 0.04 back to 0; this second one would go below the range and has
    // to stay at 0.
    panel->previousFrame()->click();
    EXPECT_DOUBLE_EQ(model.position(), 0);

    EXPECT_EQ(panel->playButton()->text(), "Play Preview");
    panel->playButton()->click();
    // Playing starts with a seek that stays open until the test completes it; true reports that it
    // arrived. Playback is checked after that.
    harness.player().seeks.back().completion(true);
    test::settle();
    EXPECT_TRUE(model.playing());
    EXPECT_DOUBLE_EQ(harness.player().rate, 1.0);
    EXPECT_EQ(panel->playButton()->text(), "Pause Preview");
    // A screen reader reads the accessible name, so it has to change together with the visible
    // text.
    EXPECT_EQ(panel->playButton()->accessibleName(), "Pause Preview");
    panel->playButton()->click();
    // Pausing takes effect within the click: no seek to complete and no settling before this
    // check.
    EXPECT_FALSE(model.playing());
    EXPECT_EQ(panel->playButton()->accessibleName(), "Play Preview");
}

// A screen reader hears of every change: while the preview plays, the time
// changes at most ten times a second, and nothing else of the panel speaks.
TEST(TrimVideoPanel, WhilePlayingTheTimeChangesAtMostTenTimesASecond) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::trimVideo, "clip.mp4", test::videoDetails(10, 25));
    ShownPanel<TrimVideoPanel> shown(model);
    // The last argument gives the text the label should show for the model's current position.
    const auto played = test::playOneSecond(harness, shown.root.get(), shown.panel->time(),
                                            [&] { return formatTimecode(model.position()); });
    EXPECT_GE(played.labelChanges, 1);
    // Ten intervals of a tenth of a second have eleven ends, so one change more than ten is
    // allowed. A label updated on each frame of this clip could change about 25 times.
    EXPECT_LE(played.labelChanges, 11);
    // More events than label changes would mean that another part of the panel spoke as well.
    EXPECT_LE(played.events, played.labelChanges);
    // Shows that playback really moved on; a stopped player would also keep within the upper
    // limits.
    EXPECT_GT(model.position(), 0.3);
}

TEST(TrimVideoPanel, WithoutMediaDetailsAFrameIsAThirtiethOfASecond) {
    EditorHarness harness;
    EditorModel& model = harness.openLoaded(ToolKind::trimVideo, {"clip.mp4"}, {});
    ShownPanel<TrimVideoPanel> shown(model);
    // Without details the range ends at zero; the step stays at the start.
    shown.panel->nextFrame()->click();
    EXPECT_DOUBLE_EQ(model.position(), 0);
    // The step above is held at zero by the empty range and cannot show the frame length, so the
    // fallback is asked for directly.
    EXPECT_DOUBLE_EQ(frameStepSeconds(model.media()), 1.0 / 30);
}

TEST(TrimVideoPanel, AnErrorBlocksApplyUntilTheRangeChanges) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::trimVideo, "clip.mp4", test::videoDetails(10, 25));
    ShownPanel<TrimVideoPanel> shown(model);
    auto* panel = shown.panel;
    // Sets the error on the model with the media still loaded, so apply is blocked by the error
    // alone.
    model.setError(QStringLiteral("The file “clip.mp4” changed since it was opened."));
    test::settle();
    EXPECT_FALSE(panel->primaryButton()->isEnabled());
    EXPECT_TRUE(panel->errorLine()->isVisible());
    // Plain text keeps a file name that contains markup from being rendered as rich text.
    EXPECT_EQ(panel->errorLine()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(panel->errorLine()->textInteractionFlags() & Qt::TextSelectableByMouse);
    shown.screenshot("editor-trim-video-error");
    shown.pressReturn();
    EXPECT_TRUE(harness.saved.empty());

    // Moving a bound clears the error, which hides the line and enables apply again.
    model.setTrimBound(EditorModel::TrimBound::start, 2);
    test::settle();
    EXPECT_FALSE(panel->errorLine()->isVisible());
    ASSERT_TRUE(panel->primaryButton()->isEnabled());
    shown.screenshot("editor-trim-video-ready");
    shown.pressReturn();
    // Stops the test here when nothing was saved, as the next lines read the first element.
    ASSERT_EQ(harness.saved.size(), 1u);
    EXPECT_DOUBLE_EQ(harness.saved[0].second.start, 2);
    // Only the start was moved; the end is still the full length of 10 s.
    EXPECT_DOUBLE_EQ(harness.saved[0].second.end, 10);
}

TEST(TrimVideoPanel, EscapeCancelsOnlyWhenTheWindowSetACallback) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::trimVideo, "clip.mp4", test::videoDetails(4, 25));
    ShownPanel<TrimVideoPanel> shown(model);
    // No callback is set yet: this press must do no harm, and it must not be kept for later, since
    // the count below is 1 and not 2.
    shown.pressEscape();
    int cancels = 0;
    model.setOnCancel([&] { ++cancels; });
    shown.pressEscape();
    EXPECT_EQ(cancels, 1);
    // Escape leaves without applying, with or without a callback.
    EXPECT_TRUE(harness.saved.empty());
}

}  // namespace
}  // namespace tamarindle
