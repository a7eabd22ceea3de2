/*
 * Checks that the picker and the model's options stay in step: a click is written to the options
 * as one undo step, and undo, loading and errors show in the picker and the apply button. Each
 * test opens a model through EditorHarness, shows the panel on it and calls test::settle before
 * reading widgets that follow a change in the model.
 */
#include "app/editor/panels/AudioChannelsPanel.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

#include "app/editor/panels/ChannelPicker.h"
#include "tests/app/editor/panels/PanelFixture.h"

namespace tamarindle {
namespace {

using test::EditorHarness;
using test::ShownPanel;

TEST(AudioChannelsPanel, StereoByDefaultMonoUndoesToStereoAndReturnApplies) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::audioChannels, "song.wav", MediaDetails{});
    ShownPanel<AudioChannelsPanel> shown(model);
    ChannelPicker* picker = shown.panel->picker();
    EXPECT_EQ(picker->accessibleName(), "Output channels");
    EXPECT_EQ(picker->width(), 108);
    EXPECT_TRUE(picker->stereo()->isChecked());
    shown.screenshot("editor-audio-channels");

    // The second click picks what is already chosen and must not add a step.
    picker->mono()->click();
    picker->mono()->click();
    EXPECT_EQ(model.options().channels, 1);
    EXPECT_EQ(harness.undo.count(), 1);
    harness.undo.undo();
    test::settle();
    EXPECT_TRUE(picker->stereo()->isChecked());
    // Showing the undone value wrote nothing.
    EXPECT_EQ(harness.undo.index(), 0);
    // The count alone would prove little: a write after the undo would replace the undone step and
    // leave 1 again, but move the index from 0 to 1.
    EXPECT_EQ(harness.undo.count(), 1);

    shown.pressReturn();
    ASSERT_EQ(harness.saved.size(), 1u);
    EXPECT_EQ(harness.saved[0].second.channels, 2);
}

TEST(AudioChannelsPanel, LoadingAndErrorsHoldApplyAndAChoiceClearsTheError) {
    EditorHarness harness;
    EditorModel& model = harness.open(ToolKind::audioChannels, {"song.wav"});
    int cancels = 0;
    model.setOnCancel([&] { ++cancels; });
    ShownPanel<AudioChannelsPanel> shown(model);
    ChannelPicker* picker = shown.panel->picker();
    ASSERT_TRUE(model.loading());
    EXPECT_FALSE(shown.panel->primaryButton()->isEnabled());
    // The picker works while the load is unanswered, and the choice reaches the options at once.
    picker->mono()->click();
    EXPECT_EQ(model.options().channels, 1);

    harness.work->loads.back().answer(EditorLoadResult{});
    test::settle();
    EXPECT_TRUE(shown.panel->primaryButton()->isEnabled());
    model.setError(QStringLiteral("The file changed on disk."));
    test::settle();
    EXPECT_FALSE(shown.panel->primaryButton()->isEnabled());
    shown.screenshot("editor-audio-channels-error");
    picker->stereo()->click();
    test::settle();
    EXPECT_FALSE(model.error());
    EXPECT_TRUE(shown.panel->primaryButton()->isEnabled());

    shown.pressEscape();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(harness.saved.empty());
}

}  // namespace
}  // namespace tamarindle
