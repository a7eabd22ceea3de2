/*
 * Checks the editor panel that turns an audio file into a video with a cover image. The sizing
 * rule and the Create condition are first checked as static functions over small tables. The other
 * tests open a loaded editor on a harness, work the shape picker, the cover chooser and the Return
 * key, and read the result from the model's options, the widgets and the undo stack. Cover bytes
 * arrive only when a test answers the waiting request, so the state between choosing and receiving
 * a cover can be checked as well. Events are settled after a change, before the widgets are read.
 */
#include "app/editor/panels/CreateVideoPanel.h"

#include <QComboBox>
#include <QImage>
#include <gtest/gtest.h>

#include "tests/app/editor/panels/PanelFixture.h"

namespace tamarindle {
namespace {

using test::EditorHarness;
using test::ShownPanel;

TEST(CreateVideoPanel, TheBoxTakesTheCanvasShapeAndCreateWaitsForACover) {
    const struct {
        std::int64_t width, height;
        double boxWidth;
    } boxes[] = {{1920, 1080, 266.6666666666667}, {1080, 1920, 84.375}, {1920, 1920, 150}};
    // The box is 150 high and its width follows the canvas ratio: 1080 / 1920 × 150 = 84.375.
    for (const auto& row : boxes) {
        EXPECT_NEAR(CreateVideoPanel::boxSize(row.width, row.height).width(), row.boxWidth, 1e-9);
        EXPECT_EQ(CreateVideoPanel::boxSize(row.width, row.height).height(), 150);
    }
    // A taller window makes it taller, as far as the width allows.
    EXPECT_EQ(CreateVideoPanel::boxSize(1080, 1920, 320, 448), QSizeF(180, 320));
    // At 320 high a 16:9 box would be about 569 wide, so the width limit of 448 decides and the
    // height becomes 448 × 9 / 16 = 252.
    EXPECT_EQ(CreateVideoPanel::boxSize(1920, 1080, 320, 448), QSizeF(448, 252));
    // Each condition alone disables it.
    const struct {
        bool loading, coverLoading, cover, error, enabled;
    } states[] = {
        {false, false, true, false, true},  {true, false, true, false, false}, {false, true, true, false, false},
        {false, false, false, false, false}, {false, false, true, true, false},
    };
    // The first row is the enabled state; each later row differs from it in one condition, so a
    // failure points at that condition.
    for (const auto& s : states)
        EXPECT_EQ(CreateVideoPanel::createEnabled(s.loading, s.coverLoading, s.cover, s.error), s.enabled)
            << s.loading << s.coverLoading << s.cover << s.error;
}

TEST(CreateVideoPanel, AShapeChoiceReshapesTheBoxAndACoverEnablesCreate) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::audioToVideo, "song.m4a", MediaDetails{});
    ShownPanel<CreateVideoPanel> shown(model);
    CreateVideoPanel* panel = shown.panel;
    EXPECT_EQ(panel->shapePicker()->currentText(), QString::fromUtf8("Landscape \u00b7 16:9"));
    // The widget has whole pixels: 266.67 is rounded to 267, and 84.375 below to 84.
    EXPECT_EQ(panel->coverBox()->size(), QSize(267, 150));
    EXPECT_EQ(panel->coverBox()->accessibleName(), "Choose a cover image");
    EXPECT_EQ(panel->coverButton()->text(), QString::fromUtf8("Choose Image…"));
    EXPECT_FALSE(panel->primaryButton()->isEnabled());
    shown.screenshot("editor-create-video-new");

    // A cancelled chooser changes nothing.
    model.chooseCover();
    test::settle();
    EXPECT_TRUE(harness.work->covers.empty());
    EXPECT_FALSE(model.options().cover);

    // Setting the index from code does not emit activated(), which Qt sends only for a user's
    // choice, so the test emits it. Both signals together must still make a single undo step.
    panel->shapePicker()->setCurrentIndex(1);
    emit panel->shapePicker()->activated(1);
    test::settle();
    EXPECT_EQ(model.options().canvasWidth, 1080);
    EXPECT_EQ(model.options().canvasHeight, 1920);
    EXPECT_EQ(panel->coverBox()->size(), QSize(84, 150));
    EXPECT_EQ(harness.undo.count(), 1);

    harness.chooseCover("wide <b>cover.png");
    ASSERT_EQ(harness.work->covers.size(), 1u);
    // The cover is chosen but its bytes have not arrived, so Create stays disabled until the
    // request is answered.
    EXPECT_FALSE(panel->primaryButton()->isEnabled());
    harness.work->covers.back().answer(test::pngBytes(640, 360, Qt::red));
    test::settle();
    ASSERT_TRUE(model.options().cover);
    EXPECT_EQ(panel->coverButton()->text(), QString::fromUtf8("Change Image…"));
    // Qt reads a tooltip that looks like markup as rich text, so the file name has to be escaped
    // to be shown as it is.
    EXPECT_EQ(panel->coverButton()->toolTip(), "wide &lt;b&gt;cover.png");
    EXPECT_EQ(panel->coverBox()->accessibleName(), "Cover image preview");
    EXPECT_TRUE(panel->primaryButton()->isEnabled());
    // The wide cover sits between black bars.
    const QImage drawn = panel->coverBox()->grab().toImage();
    // A 640 × 360 cover fitted to a box 84 wide is about 47 high, which leaves bars of about 51
    // above and below. Positions are taken from the grabbed image, whose size can differ from the
    // widget's on a scaled display.
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, 4), QColor(Qt::black));
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(Qt::red));
    shown.screenshot("editor-create-video-portrait");

    shown.pressReturn();
    ASSERT_EQ(harness.saved.size(), 1u);
    EXPECT_EQ(harness.saved[0].second.canvasHeight, 1920);
}

// Return with no cover says what is missing, where the panel shows its
// messages; choosing a cover takes the message away.
TEST(CreateVideoPanel, ReturnWithoutACoverSaysOneIsMissing) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::audioToVideo, "song.m4a", MediaDetails{});
    ShownPanel<CreateVideoPanel> shown(model);
    CreateVideoPanel* panel = shown.panel;
    ASSERT_FALSE(panel->primaryButton()->isEnabled());
    EXPECT_FALSE(panel->errorLine()->isVisible());

    // Return must reach the panel although the button is disabled; it saves nothing and shows the
    // reason instead.
    shown.pressReturn();
    EXPECT_TRUE(harness.saved.empty());
    EXPECT_TRUE(panel->errorLine()->isVisible());
    EXPECT_EQ(panel->errorLine()->text(), "Choose a cover image for the video first.");
    shown.fittedScreenshot("editor-create-video-return-without-cover");

    harness.chooseCover("cover.png");
    harness.work->covers.back().answer(test::pngBytes(640, 360, Qt::red));
    test::settle();
    EXPECT_FALSE(panel->errorLine()->isVisible());
    EXPECT_TRUE(panel->primaryButton()->isEnabled());
}

// Each shape chosen is one undo step, and undo goes back one choice at a
// time, never to a canvas between two choices.
TEST(CreateVideoPanel, EachShapeChoiceIsOneUndoStep) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::audioToVideo, "song.m4a", MediaDetails{});
    ShownPanel<CreateVideoPanel> shown(model);
    QComboBox* picker = shown.panel->shapePicker();
    const auto choose = [&](int index) {
        picker->setCurrentIndex(index);
        emit picker->activated(index);
        test::settle();
    };
    const auto canvas = [&] { return std::pair(model.options().canvasWidth, model.options().canvasHeight); };
    using Canvas = std::pair<std::int64_t, std::int64_t>;

    choose(1);
    EXPECT_EQ(canvas(), Canvas(1080, 1920));
    choose(2);
    EXPECT_EQ(canvas(), Canvas(1920, 1920));
    EXPECT_EQ(harness.undo.count(), 2);

    // The picker has to follow the undone canvas without recording a new step; otherwise the
    // second undo would not arrive at the initial 1920 × 1080.
    harness.undo.undo();
    test::settle();
    EXPECT_EQ(canvas(), Canvas(1080, 1920));
    EXPECT_EQ(picker->currentIndex(), 1);
    harness.undo.undo();
    test::settle();
    EXPECT_EQ(canvas(), Canvas(1920, 1080));
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(shown.panel->coverBox()->size(), QSize(267, 150));
    shown.screenshot("editor-create-video-shape-undone");
}

}  // namespace
}  // namespace tamarindle
