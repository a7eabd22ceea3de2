/*
 * Checks that the speed slider, the preset buttons, the labels and the preview player stay in step
 * through the editor model. A speed chosen by key or preset goes into the model's options and
 * starts playback, while undo brings back only the option and the controls that show it. The
 * harness player records rates, plays and seeks, and a test completes a recorded seek itself
 * before it expects playback. Panels opened without a finished load show the waiting state.
 */
#include "app/editor/panels/SpeedPanel.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/editor/Timecode.h"
#include "app/editor/panels/SpeedSlider.h"
#include "app/editor/panels/VideoPreviewArea.h"
#include "tests/app/editor/EditorTestLocales.h"
#include "tests/app/editor/panels/PanelFixture.h"

namespace tamarindle {
namespace {

using test::EditorHarness;
using test::ShownPanel;

// Each step shows the speed the job uses, never a rounded one (1.25× is not
// "1.2×", 1.75× not "1.8×").
TEST(SpeedPanelTexts, SixteenStepsAndSixPresets) {
    // Entry tick - 1 belongs to the slider's tick, so the list needs one text for each of
    // SpeedSlider::steps: tick 5 is 5 * 0.25 = 1.25 and reads entry 4.
    const char* speeds[] = {"0.25×", "0.5×", "0.75×", "1×",    "1.25×", "1.5×", "1.75×", "2×",
                            "2.25×", "2.5×", "2.75×", "3×",    "3.25×", "3.5×", "3.75×", "4×"};
    SpeedSlider slider;
    EXPECT_EQ(slider.minimum(), 1);
    EXPECT_EQ(slider.maximum(), SpeedSlider::steps);
    // Under a decimal-comma locale too: the texts never go through it.
    test::underEachLocale([&] {
        for (int tick = 1; tick <= SpeedSlider::steps; ++tick) {
            slider.setSpeed(tick * 0.25);
            EXPECT_EQ(slider.value(), tick);
            // Exact comparison is fine here, as multiples of 0.25 have no rounding error in a
            // double.
            EXPECT_EQ(slider.speed(), tick * 0.25);
            EXPECT_EQ(SpeedPanel::speedText(slider.speed()), QString::fromUtf8(speeds[tick - 1])) << tick;
        }
        QStringList presets;
        for (const double preset : SpeedPanel::presets) presets << SpeedPanel::speedText(preset);
        EXPECT_EQ(presets, QStringList({"0.25×", "0.5×", "1×", "1.5×", "2×", "4×"}));
    });
}

TEST(SpeedPanel, EveryUserSpeedPlaysAndUndoOnlyMovesTheControlsBack) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::changeVideoSpeed, "clip.mp4", test::videoDetails(4, 25));
    ShownPanel<SpeedPanel> shown(model);
    auto* panel = shown.panel;
    EXPECT_EQ(panel->speedLabel()->text(), "1×");
    // Normal speed is tick 4, because 4 * 0.25 = 1.
    EXPECT_EQ(panel->slider()->value(), 4);
    EXPECT_EQ(panel->playButton()->text(), "Play Preview");
    EXPECT_EQ(panel->time()->text(), "0:00.00 / 0:04.00");
    shown.screenshot("editor-speed-ready");

    // A drag by keys: every value plays at once.
    panel->slider()->setFocus();
    // Each press moves one tick, 4 to 5 to 6, which gives 1.25× and then 1.5×. Both count as a
    // play and as an undo step of their own.
    QTest::keyClick(panel->slider(), Qt::Key_Right);
    QTest::keyClick(panel->slider(), Qt::Key_Right);
    test::settle();
    EXPECT_DOUBLE_EQ(model.options().speed, 1.5);
    EXPECT_DOUBLE_EQ(harness.player().rate, 1.5);
    EXPECT_EQ(harness.player().plays, 2);
    EXPECT_TRUE(model.playing());
    EXPECT_EQ(panel->speedLabel()->text(), "1.5×");
    EXPECT_EQ(panel->playButton()->accessibleName(), "Pause Preview");
    shown.screenshot("editor-speed-playing");
    ASSERT_EQ(harness.undo.count(), 2);

    harness.undo.undo();
    test::settle();
    EXPECT_EQ(panel->slider()->value(), 5);
    EXPECT_EQ(panel->speedLabel()->text(), "1.25×");
    // The echo wrote nothing and played nothing.
    EXPECT_EQ(harness.undo.count(), 2);
    // The index is the telling check: a step pushed after the undo would replace the undone one,
    // leaving the count at 2 but moving the index back to 2.
    EXPECT_EQ(harness.undo.index(), 1);
    EXPECT_EQ(harness.player().plays, 2);
    // The player keeps the rate of the last speed the user chose, though the controls now show
    // 1.25×.
    EXPECT_DOUBLE_EQ(harness.player().rate, 1.5);
}

TEST(SpeedPanel, WhilePlayingTheTimeChangesAtMostTenTimesASecond) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::changeVideoSpeed, "clip.mp4", test::videoDetails(10, 25));
    ShownPanel<SpeedPanel> shown(model);
    const auto played = test::playOneSecond(harness, shown.root.get(), shown.panel->time(), [&] {
        return formatTimecode(model.position()) + " / 0:10.00";
    });
    EXPECT_GE(played.labelChanges, 1);
    // Ten changes a second can still touch both ends of the second, at 0.0, 0.1 and on to 1.0,
    // which makes eleven.
    EXPECT_LE(played.labelChanges, 11);
    EXPECT_LE(played.events, played.labelChanges);
}

TEST(SpeedPanel, APresetAtTheEndRestartsFromTheBeginning) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::changeVideoSpeed, "clip.mp4", test::videoDetails(4, 25));
    ShownPanel<SpeedPanel> shown(model);
    // The clip lasts 4 s, so this puts the playhead at its very end.
    model.setPosition(4);
    // Counted from zero, preset 4 is 2×, which is slider tick 8 below.
    shown.panel->presetButtons().at(4)->click();
    ASSERT_FALSE(harness.player().seeks.empty());
    EXPECT_DOUBLE_EQ(harness.player().seeks.back().time, 0);
    // The seek stays open until its completion is called; true reports that it succeeded.
    harness.player().seeks.back().completion(true);
    test::settle();
    EXPECT_DOUBLE_EQ(harness.player().rate, 2);
    EXPECT_TRUE(model.playing());
    EXPECT_EQ(shown.panel->slider()->value(), 8);
}

TEST(SpeedPanel, WhileLoadingEveryControlWaits) {
    EditorHarness harness;
    // Opened without answering the load, so the model stays in its loading state for the whole
    // test.
    EditorModel& model = harness.open(ToolKind::changeVideoSpeed, {"clip.mp4"});
    ShownPanel<SpeedPanel> shown(model);
    auto* panel = shown.panel;
    EXPECT_FALSE(panel->preview()->showsVideo());
    EXPECT_FALSE(panel->slider()->isEnabled());
    EXPECT_FALSE(panel->presetButtons().front()->isEnabled());
    EXPECT_FALSE(panel->playButton()->isEnabled());
    EXPECT_FALSE(panel->primaryButton()->isEnabled());
    shown.screenshot("editor-speed-loading");
    // Return is another way to the primary action, so it must save nothing while that button is
    // disabled.
    shown.pressReturn();
    EXPECT_TRUE(harness.saved.empty());
}

}  // namespace
}  // namespace tamarindle
