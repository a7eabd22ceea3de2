#include "app/editor/panels/SnapshotsPanel.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "app/editor/panels/PlayheadRow.h"
#include "core/ConversionFailure.h"
#include "tests/app/editor/panels/PanelFixture.h"

namespace tamarindle {
namespace {

using test::EditorHarness;
using test::ShownPanel;
using Blocker = SnapshotsPanel::SaveBlocker;

TEST(SnapshotsPanelState, SaveIsBlockedInOrderAndCountsItsFrames) {
    const struct {
        SnapshotsPanel::Inputs inputs;
        std::optional<Blocker> blocker;
    } rows[] = {
        {{.loading = true, .frameLoading = true, .hasError = true, .frames = 0}, Blocker::loading},
        {{.loading = false, .frameLoading = true, .hasError = true, .frames = 0}, Blocker::frameLoading},
        {{.loading = false, .frameLoading = false, .hasError = true, .frames = 0}, Blocker::error},
        {{.loading = false, .frameLoading = false, .hasError = false, .frames = 0}, Blocker::noFrames},
        {{.loading = false, .frameLoading = false, .hasError = false, .frames = 1}, std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(SnapshotsPanel::saveBlocker(row.inputs), row.blocker);
    EXPECT_EQ(SnapshotsPanel::saveTitle(1), "Save 1 Frame");
    EXPECT_EQ(SnapshotsPanel::saveTitle(12), "Save 12 Frames");
}

TEST(SnapshotsPanelState, TheStillsBoxGrowsInItsShapeUpToTheWidth) {
    EXPECT_EQ(SnapshotsPanel::stillBox({448, 140}), QSize(288, 140));
    EXPECT_EQ(SnapshotsPanel::stillBox({448, 200}), QSize(411, 200));
    EXPECT_EQ(SnapshotsPanel::stillBox({448, 300}), QSize(448, 300));
    EXPECT_EQ(SnapshotsPanel::stillBox({100, 60}), QSize(288, 140));
}

struct LoadedSnapshots {
    explicit LoadedSnapshots(double frameRate = 25)
        : model(harness.openLoadedMedia(ToolKind::videoSnapshots, "clip.mp4", test::videoDetails(4, frameRate))),
          shown(model) {}

    // Moves the playhead as the model does, with its still arriving.
    void showFrameAt(double time) {
        model.loadFrame(time);
        answerFrame();
    }
    // The still of the playhead arrives.
    void answerFrame() {
        harness.fireFrameWait();
        ASSERT_FALSE(harness.work->frames.empty());
        harness.work->frames.back().answer(test::pngBytes(160, 90));
        test::settle();
    }
    // The rows on screen, as a person sees them.
    QStringList rowNames() const {
        test::settle();
        QStringList names;
        for (auto* row : shown.panel->rows()) names << row->accessibleName();
        int visible = 0;
        for (auto* button : shown.panel->findChildren<QPushButton*>())
            visible += button->isVisible() && button->accessibleDescription() == "Remove selected frame";
        EXPECT_EQ(visible, names.size());
        return names;
    }

    EditorHarness harness;
    EditorModel& model;
    ShownPanel<SnapshotsPanel> shown;
};

TEST(SnapshotsPanel, AddsEachFrameOnceInTimeOrderAndRemovesByRow) {
    LoadedSnapshots s;
    auto* panel = s.shown.panel;
    // A new window lists the frame at 0 s and can save it.
    EXPECT_EQ(s.rowNames(), QStringList({"0:00.00"}));
    EXPECT_TRUE(panel->primaryButton()->isEnabled());
    EXPECT_EQ(panel->primaryButton()->text(), "Save 1 Frame");

    s.showFrameAt(1.0);
    EXPECT_TRUE(panel->showsStill());
    EXPECT_EQ(panel->still()->accessibleName(), "Video preview at 0:01.00");
    panel->addFrame()->click();
    panel->addFrame()->click();
    // A seek gives the first frame at or after its time: at 25 fps every
    // time after 0.96 s is the frame of 1 s, and every time after 1 s up to
    // 1.04 s the next one.
    for (const double sameFrame : {0.9605, 0.99, 0.9999}) {
        s.showFrameAt(sameFrame);
        panel->addFrame()->click();
    }
    s.showFrameAt(1.02);
    panel->addFrame()->click();
    s.showFrameAt(1.04);
    panel->addFrame()->click();
    EXPECT_EQ(s.model.options().times, (std::vector<double>{0, 1.0, 1.02}));
    EXPECT_EQ(s.rowNames(), QStringList({"0:00.00", "0:01.00", "0:01.02"}));
    EXPECT_EQ(panel->rows()[1]->accessibleDescription(), "Remove selected frame");
    EXPECT_EQ(panel->primaryButton()->text(), "Save 3 Frames");
    s.shown.screenshot("editor-snapshots-frames");

    panel->rows()[2]->click();
    test::settle();
    EXPECT_EQ(s.model.options().times, (std::vector<double>{0, 1.0}));
    s.harness.undo.undo();
    test::settle();
    EXPECT_EQ(s.model.options().times, (std::vector<double>{0, 1.0, 1.02}));

    for (int removed = 0; removed < 3; ++removed) {
        panel->rows().front()->click();
        test::settle();
    }
    EXPECT_TRUE(panel->rows().empty());
    EXPECT_FALSE(panel->primaryButton()->isEnabled());
}

// What the panel shows, as a person sees it.
QStringList shownState(LoadedSnapshots& s) {
    auto* panel = s.shown.panel;
    QStringList state = s.rowNames();
    state << panel->primaryButton()->text() << QString::number(panel->primaryButton()->isEnabled())
          << panel->playhead()->position()->text() << QString::number(panel->playhead()->slider()->value())
          << panel->still()->accessibleName() << QString::number(panel->addFrame()->isEnabled())
          << (panel->errorLine()->isVisible() ? panel->errorLine()->text() : QString());
    return state;
}

// At 30 fps a seek to 1.000 s gives frame 30, one to 1.003 s or 1.033 s
// frame 31: the frame a time gives is the frame it adds.
TEST(SnapshotsPanel, AFrameChosenAlreadyIsRefusedWithAMessageAndTheNextFrameIsAdded) {
    LoadedSnapshots s(30);
    auto* panel = s.shown.panel;
    using Times = std::vector<double>;
    s.showFrameAt(1.0);
    panel->addFrame()->click();
    ASSERT_EQ(s.model.options().times, (Times{0, 1.0}));

    // The slider's arrow: one frame on, to the millisecond.
    QTest::keyClick(panel->playhead()->slider(), Qt::Key_Right);
    s.answerFrame();
    panel->addFrame()->click();
    ASSERT_EQ(s.model.options().times, (Times{0, 1.0, 1.033}));
    const int steps = s.harness.undo.count();

    // 1.003 s, as a notch of the wheel from 1 s gives, is the same frame.
    s.showFrameAt(1.003);
    panel->addFrame()->click();
    EXPECT_EQ(s.model.options().times, (Times{0, 1.0, 1.033}));
    EXPECT_EQ(s.harness.undo.count(), steps);
    EXPECT_TRUE(panel->errorLine()->isVisible());
    EXPECT_EQ(panel->errorLine()->text(), "This frame is already chosen at 0:01.03.");
    // Nothing is wrong with the frames chosen.
    EXPECT_TRUE(panel->primaryButton()->isEnabled());
    s.shown.fittedScreenshot("editor-snapshots-frame-chosen-already");

    // The next frame goes in, and the message goes with the playhead.
    panel->playhead()->nextFrame()->click();
    s.answerFrame();
    EXPECT_FALSE(panel->errorLine()->isVisible());
    const QStringList before = shownState(s);
    panel->addFrame()->click();
    ASSERT_EQ(s.model.options().times.size(), 4u);
    EXPECT_NEAR(s.model.options().times[3], 1.003 + 1.0 / 30, 1e-9);
    EXPECT_EQ(s.rowNames(), QStringList({"0:00.00", "0:01.00", "0:01.03", "0:01.04"}));
    EXPECT_EQ(s.harness.undo.count(), steps + 1);

    s.harness.undo.undo();
    test::settle();
    EXPECT_EQ(shownState(s), before);
}

// A frame added before listed ones is one undo step.
TEST(SnapshotsPanel, AFrameAddedBeforeListedOnesIsOneUndoStep) {
    LoadedSnapshots s(30);
    using Times = std::vector<double>;
    const Times opened = s.model.options().times;
    ASSERT_EQ(opened, Times{0});

    s.showFrameAt(2.5);
    s.shown.panel->addFrame()->click();
    s.showFrameAt(1.0);
    s.shown.panel->addFrame()->click();
    ASSERT_EQ(s.model.options().times, (Times{0, 1.0, 2.5}));
    EXPECT_EQ(s.harness.undo.count(), 2);
    s.shown.screenshot("editor-snapshots-added-before");

    s.harness.undo.undo();
    test::settle();
    EXPECT_EQ(s.model.options().times, (Times{0, 2.5}));
    EXPECT_EQ(s.shown.panel->rows().size(), 2u);
    s.harness.undo.undo();
    test::settle();
    EXPECT_EQ(s.model.options().times, opened);
    EXPECT_EQ(s.shown.panel->rows().size(), 1u);
    s.harness.undo.redo();
    s.harness.undo.redo();
    test::settle();
    EXPECT_EQ(s.model.options().times, (Times{0, 1.0, 2.5}));
}

TEST(SnapshotsPanel, ThePlayheadStepsByFramesAndAFrameBeingRenderedBlocksSaving) {
    LoadedSnapshots s;
    auto* panel = s.shown.panel;
    auto* slider = panel->playhead()->slider();
    // The slider ends at the last frame: 4 s less one frame of 25 fps.
    EXPECT_EQ(slider->maximum(), 3960);
    EXPECT_EQ(panel->playhead()->duration()->text(), "0:04.00");

    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_NEAR(s.model.position(), 0.04, 1e-9);
    EXPECT_TRUE(s.model.frameLoading());
    EXPECT_FALSE(panel->addFrame()->isEnabled());
    EXPECT_FALSE(panel->primaryButton()->isEnabled());
    EXPECT_EQ(panel->playhead()->position()->text(), "0:00.04");
    s.shown.screenshot("editor-snapshots-frame-loading");

    for (int press = 0; press < 3; ++press) panel->playhead()->nextFrame()->click();
    EXPECT_NEAR(s.model.position(), 0.16, 1e-9);
    EXPECT_EQ(slider->value(), 160);
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_NEAR(s.model.position(), 3.96, 1e-9);
    panel->playhead()->nextFrame()->click();
    EXPECT_NEAR(s.model.position(), 3.96, 1e-9);
}

TEST(SnapshotsPanel, WhileLoadingOnlyTheIndicatorShows) {
    EditorHarness harness;
    EditorModel& model = harness.open(ToolKind::videoSnapshots, {"clip.mp4"});
    ShownPanel<SnapshotsPanel> shown(model);
    EXPECT_FALSE(shown.panel->showsStill());
    EXPECT_FALSE(shown.panel->addFrame()->isEnabled());
    EXPECT_FALSE(shown.panel->playhead()->slider()->isEnabled());
    EXPECT_FALSE(shown.panel->primaryButton()->isEnabled());
    // Without details the slider still has a range.
    EXPECT_EQ(shown.panel->playhead()->slider()->maximum(), 1);
    shown.screenshot("editor-snapshots-loading");
}

TEST(SnapshotsPanel, AFailedLoadEndsTheIndicatorAndLeavesNothingLive) {
    EditorHarness harness;
    EditorModel& model = harness.open(ToolKind::videoSnapshots, {"clip.mp4"});
    ShownPanel<SnapshotsPanel> shown(model);
    ASSERT_EQ(harness.work->loads.size(), 1u);
    harness.work->loads.back().answer(std::make_exception_ptr(ConversionFailure::invalid("Damaged.")));
    test::settle();
    EXPECT_FALSE(model.loading());
    EXPECT_TRUE(model.loadFailed());
    auto* panel = shown.panel;
    EXPECT_TRUE(panel->showsStill());
    EXPECT_TRUE(panel->still()->pixmap().isNull());
    EXPECT_FALSE(panel->playhead()->slider()->isEnabled());
    EXPECT_FALSE(panel->playhead()->nextFrame()->isEnabled());
    EXPECT_FALSE(panel->playhead()->previousFrame()->isEnabled());
    EXPECT_FALSE(panel->addFrame()->isEnabled());
    EXPECT_FALSE(panel->primaryButton()->isEnabled());
    shown.screenshot("editor-snapshots-load-failed");
}

// A still that cannot be made says why, shows no picture of another time and
// cannot be added; the frames chosen can still be saved, and the next good
// still clears the sentence.
TEST(SnapshotsPanel, AFailedStillSaysWhyWithoutBlockingTheChosenFramesAndAGoodOneClearsIt) {
    LoadedSnapshots s;
    auto* panel = s.shown.panel;
    s.showFrameAt(1);
    EXPECT_FALSE(panel->still()->pixmap().isNull());

    s.model.loadFrame(3);
    s.harness.fireFrameWait();
    s.harness.work->frames.back().answer(
        std::make_exception_ptr(ConversionFailure::invalid("No frame could be read at 3.000 s.")));
    test::settle();
    EXPECT_EQ(s.model.error(), "No frame could be read at 3.000 s.");
    EXPECT_TRUE(s.model.frameFailed());
    EXPECT_TRUE(panel->still()->pixmap().isNull());
    EXPECT_FALSE(panel->addFrame()->isEnabled());
    EXPECT_TRUE(panel->primaryButton()->isEnabled());
    EXPECT_TRUE(panel->playhead()->slider()->isEnabled());
    s.shown.screenshot("editor-snapshots-still-failed");

    s.showFrameAt(1);
    EXPECT_EQ(s.model.error(), std::nullopt);
    EXPECT_FALSE(panel->still()->pixmap().isNull());
    EXPECT_TRUE(panel->addFrame()->isEnabled());
    EXPECT_TRUE(panel->primaryButton()->isEnabled());

    // A refusal of Save is no still's failure: a good still leaves it.
    ToolOptions none = s.model.options();
    none.times.clear();
    s.model.setOptions(none);
    s.model.apply();
    EXPECT_EQ(s.model.error(), "Select at least one frame.");
    s.showFrameAt(2);
    EXPECT_EQ(s.model.error(), "Select at least one frame.");
}

}  // namespace
}  // namespace tamarindle
