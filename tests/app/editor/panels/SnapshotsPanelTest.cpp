#include "app/editor/panels/SnapshotsPanel.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "app/editor/panels/PlayheadRow.h"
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
    LoadedSnapshots()
        : model(harness.openLoadedMedia(ToolKind::videoSnapshots, "clip.mp4", test::videoDetails(4, 25))),
          shown(model) {}

    // Moves the playhead as the model does, with its still arriving.
    void showFrameAt(double time) {
        model.loadFrame(time);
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
    // At 25 fps the frame of 1 s shows until 1.04 s: the same picture.
    for (const double sameFrame : {1.0005, 1.002, 1.039}) {
        s.showFrameAt(sameFrame);
        panel->addFrame()->click();
    }
    s.showFrameAt(1.04);
    panel->addFrame()->click();
    EXPECT_EQ(s.model.options().times, (std::vector<double>{0, 1.0, 1.04}));
    EXPECT_EQ(s.rowNames(), QStringList({"0:00.00", "0:01.00", "0:01.04"}));
    EXPECT_EQ(panel->rows()[1]->accessibleDescription(), "Remove selected frame");
    EXPECT_EQ(panel->primaryButton()->text(), "Save 3 Frames");
    s.shown.screenshot("editor-snapshots-frames");

    panel->rows()[2]->click();
    test::settle();
    EXPECT_EQ(s.model.options().times, (std::vector<double>{0, 1.0}));
    s.harness.undo.undo();
    test::settle();
    EXPECT_EQ(s.model.options().times, (std::vector<double>{0, 1.0, 1.04}));

    for (int removed = 0; removed < 3; ++removed) {
        panel->rows().front()->click();
        test::settle();
    }
    EXPECT_TRUE(panel->rows().empty());
    EXPECT_FALSE(panel->primaryButton()->isEnabled());
}

// Frames of a 30 fps video: the same frame by another time is no new frame,
// and a frame added before listed ones is one undo step.
TEST(SnapshotsPanel, AFrameAddedBeforeListedOnesIsOneUndoStep) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::videoSnapshots, "clip.mp4", test::videoDetails(4, 30));
    ShownPanel<SnapshotsPanel> shown(model);
    const auto showFrameAt = [&](double time) {
        model.loadFrame(time);
        harness.fireFrameWait();
        harness.work->frames.back().answer(test::pngBytes(160, 90));
        test::settle();
    };
    using Times = std::vector<double>;
    const Times opened = model.options().times;
    ASSERT_EQ(opened, Times{0});

    showFrameAt(2.5);
    shown.panel->addFrame()->click();
    showFrameAt(1.0);
    shown.panel->addFrame()->click();
    ASSERT_EQ(model.options().times, (Times{0, 1.0, 2.5}));
    showFrameAt(1.002);
    shown.panel->addFrame()->click();
    EXPECT_EQ(model.options().times, (Times{0, 1.0, 2.5})) << "1.002 s is the frame of 1 s";
    EXPECT_EQ(harness.undo.count(), 2);
    shown.screenshot("editor-snapshots-added-before");

    harness.undo.undo();
    test::settle();
    EXPECT_EQ(model.options().times, (Times{0, 2.5}));
    EXPECT_EQ(shown.panel->rows().size(), 2u);
    harness.undo.undo();
    test::settle();
    EXPECT_EQ(model.options().times, opened);
    EXPECT_EQ(shown.panel->rows().size(), 1u);
    harness.undo.redo();
    harness.undo.redo();
    test::settle();
    EXPECT_EQ(model.options().times, (Times{0, 1.0, 2.5}));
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

}  // namespace
}  // namespace tamarindle
