/*
 * Drives the crop panel through its real widgets: preset picker, pixel fields, sliders, reset
 * button and the draggable selection in the preview. The crop is stored as fractions of the
 * picture, while the fields and the caption show source pixels, so the tests compare both sides
 * after each kind of edit. A control's change goes to the model, the model records an undo step,
 * and the controls are refreshed from the model, which must not write anything back. The tests
 * settle events between an edit and the checks that depend on it. Loading, failure, video rounding
 * and number formatting have tests of their own.
 */
#include "app/editor/panels/CropPanel.h"

#include <functional>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "app/editor/panels/CropControls.h"
#include "app/editor/panels/CropPreview.h"
#include "app/editor/panels/PlayheadRow.h"
#include "tests/app/editor/panels/PanelFixture.h"

namespace tamarindle {
namespace {

using Axis = CropMath::Axis;
using test::EditorHarness;
using test::ShownPanel;

// A picture in four colours, one per quarter: red, green / blue, yellow.
std::string quarters(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    // The right and bottom quarters take the remainder, so an odd width or height leaves no
    // unpainted line.
    painter.fillRect(0, 0, width / 2, height / 2, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::yellow);
    // Painting has to end before the image is encoded.
    painter.end();
    return test::pngBytes(image);
}

// A crop editor whose preview (at most 640 pixels) stands for a larger
// source.
struct LoadedCrop {
    // The fixed window size gives the preview the same room in each test; drags depend on the
    // scale that results.
    LoadedCrop(ToolKind tool, int width, int height, std::optional<MediaDetails> media = std::nullopt)
        : model(load(harness, tool, width, height, media)), shown(model) {
        shown.root->resize(480, 640);
        test::settle();
    }
    static EditorModel& load(EditorHarness& harness, ToolKind tool, int width, int height,
                             std::optional<MediaDetails> media) {
        EditorLoadResult result;
        // Only larger sources are scaled down: 1600 × 900 gives 0.4 and a 640 × 360 picture, while
        // the display size stays 1600 × 900. Pixel values in the panel therefore have to come from
        // the display size, not from the picture's own.
        const double scale = std::min(1.0, 640.0 / std::max(width, height));
        result.pictures = {quarters(int(width * scale), int(height * scale))};
        result.displayWidth = width;
        result.displayHeight = height;
        result.media = media;
        return harness.openLoaded(tool, {tool == ToolKind::cropVideo ? "clip.mp4" : "photo.png"}, std::move(result));
    }

    CropPanel& panel() { return *shown.panel; }
    // The order is x, y, width, height, as in the lists the tests compare with.
    QStringList fields() {
        QStringList texts;
        for (auto axis : {Axis::x, Axis::y, Axis::width, Axis::height})
            texts << panel().controls()->field(axis)->text();
        return texts;
    }
    // Selecting all makes the typed text replace the old value, and Tab leaves the field, which
    // commits it. A value out of range is typed as it is; holding it in range is the panel's work.
    void type(Axis axis, const QString& text) {
        QLineEdit* edit = panel().controls()->field(axis);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
        test::settle();
    }
    void drag(QWidget* grip, QPointF from, QPointF travel, int steps = 4) {
        test::dragGrip(panel().preview(), grip, from, travel, steps);
    }
    // The centre is in the coordinates of the grip's parent. Going through QRectF keeps the half
    // pixels that QRect::center() would round off.
    QPointF centreOf(QWidget* grip) { return QRectF(grip->geometry()).center(); }

    // The order of these members matters: the harness must exist before load() uses it to make the
    // model, and the panel is built on the model. Destruction runs the other way, the panel first.
    EditorHarness harness;
    EditorModel& model;
    ShownPanel<CropPanel> shown;
};

TEST(CropPanel, PresetsFieldsAndSlidersEditTheCropAndUndoBringsEveryControlBack) {
    LoadedCrop crop(ToolKind::cropImage, 1600, 900);
    CropPanel& panel = crop.panel();
    EXPECT_EQ(panel.controls()->sizeCaption()->text(), "1600 × 900 px");
    EXPECT_EQ(crop.fields(), QStringList({"0", "0", "1600", "900"}));
    EXPECT_EQ(panel.controls()->aspectPicker()->currentText(), "Freeform");
    // Choosing the free form changes nothing.
    panel.controls()->aspectPicker()->setCurrentIndex(0);
    EXPECT_EQ(crop.harness.undo.count(), 0);

    panel.controls()->aspectPicker()->setCurrentText("Square · 1:1");
    test::settle();
    // The square is 900 of 1600 pixels wide, 0.5625, and centred at (1 − 0.5625) / 2 = 0.21875,
    // which is pixel 350.
    EXPECT_EQ(crop.model.options().crop, (Rect{0.21875, 0, 0.5625, 1}));
    EXPECT_EQ(crop.model.cropAspect(), "Square · 1:1");
    EXPECT_EQ(panel.controls()->sizeCaption()->text(), "900 × 900 px");
    EXPECT_EQ(crop.fields(), QStringList({"350", "0", "900", "900"}));
    // The percentage is cut, not rounded up: 0.5625 reads as 56%.
    EXPECT_EQ(panel.controls()->widthPercent()->text(), "56%");
    crop.shown.screenshot("editor-crop-square");

    // Tabbing through the fields commits nothing and keeps the preset.
    for (auto axis : {Axis::x, Axis::y, Axis::width, Axis::height}) {
        panel.controls()->field(axis)->setFocus();
        QTest::keyClick(panel.controls()->field(axis), Qt::Key_Tab);
    }
    test::settle();
    EXPECT_EQ(panel.controls()->aspectPicker()->currentText(), "Square · 1:1");
    EXPECT_EQ(crop.harness.undo.count(), 1);

    // A typed width is held to the right edge, a negative X to 0.
    crop.type(Axis::width, "5000");
    // From x = 350 there is room for 1600 − 350 = 1250 pixels. The result is no longer square, so
    // the preset goes.
    EXPECT_EQ(panel.controls()->aspectPicker()->currentText(), "Freeform");
    EXPECT_EQ(crop.fields(), QStringList({"350", "0", "1250", "900"}));
    crop.type(Axis::x, "-20");
    EXPECT_EQ(crop.fields(), QStringList({"0", "0", "1250", "900"}));
    EXPECT_EQ(crop.harness.undo.count(), 3);

    // The slider writes the width with x pulled back: one step.
    crop.type(Axis::x, "300");
    ASSERT_EQ(crop.harness.undo.count(), 4);
    // The slider counts thousandths, so 1000 is the full width. With x at 300 that would pass the
    // right edge, so x has to return to 0 in the same step.
    panel.controls()->widthSlider()->setValue(1000);
    test::settle();
    EXPECT_EQ(crop.model.options().crop, (Rect{0, 0, 1, 1}));
    EXPECT_EQ(crop.harness.undo.count(), 5);
    EXPECT_EQ(panel.controls()->widthPercent()->text(), "100%");

    crop.harness.undo.undo();
    test::settle();
    EXPECT_EQ(crop.fields(), QStringList({"300", "0", "1250", "900"}));
    // 1250 / 1600 = 0.78125, which the slider holds as 781 and the label shows as 78%.
    EXPECT_EQ(panel.controls()->widthSlider()->value(), 781);
    EXPECT_EQ(panel.controls()->widthPercent()->text(), "78%");
    EXPECT_EQ(panel.controls()->sizeCaption()->text(), "1250 × 900 px");
    EXPECT_EQ(panel.preview()->selection(), crop.model.options().crop);
    // Showing the restored value wrote nothing.
    EXPECT_EQ(crop.harness.undo.count(), 5);
    // The index is the telling check: a stray write here would replace the undone step, leaving
    // the count at 5 but moving the index to 5.
    EXPECT_EQ(crop.harness.undo.index(), 4);

    // Reset is one step and drops the preset.
    panel.controls()->aspectPicker()->setCurrentText("4:3");
    panel.controls()->resetButton()->click();
    test::settle();
    EXPECT_EQ(crop.model.options().crop, (Rect{0, 0, 1, 1}));
    EXPECT_EQ(panel.controls()->aspectPicker()->currentText(), "Freeform");
}

// Everything the crop panel shows, menus included.
QStringList shownState(LoadedCrop& crop) {
    // Reads the widgets and the preview rather than the model, so a control that was not refreshed
    // after an undo shows up as a difference.
    CropControls* controls = crop.panel().controls();
    const Rect selection = crop.panel().preview()->selection();
    QStringList state = crop.fields();
    state << controls->aspectPicker()->currentText() << controls->sizeCaption()->text()
          << QString::number(controls->widthSlider()->value()) << controls->widthPercent()->text()
          << QString::number(controls->heightSlider()->value()) << controls->heightPercent()->text();
    // Seventeen significant digits tell any two different doubles apart, so a change too small for
    // the pixel fields is still noticed.
    for (const double value : {selection.x, selection.y, selection.width, selection.height})
        state << QString::number(value, 'g', 17);
    return state;
}

// Each change made with a control is one undo step, and one undo shows
// again exactly what was there before, the aspect preset too. No picture
// shown meanwhile reaches past the picture's edge.
TEST(CropPanel, EachControlChangeIsOneStepThatOneUndoTakesBackWhole) {
    LoadedCrop crop(ToolKind::cropImage, 1600, 900);
    CropControls* controls = crop.panel().controls();
    // 4:3 is 1200 × 900 pixels; moved to the right edge, the preset stays.
    controls->aspectPicker()->setCurrentText("4:3");
    test::settle();
    CropPreview* preview = crop.panel().preview();
    // The preset starts centred at x = 200; a travel far past the edge stops at 1600 − 1200 = 400.
    crop.drag(preview->selectionArea(), crop.centreOf(preview->selectionArea()), {2000, 0}, 2);
    ASSERT_EQ(crop.fields(), QStringList({"400", "0", "1200", "900"}));
    ASSERT_EQ(controls->aspectPicker()->currentText(), "4:3");

    // Records the crop at each change signal, undo included, so states between two writes are
    // checked too, not just the settled ones.
    std::vector<Rect> written;
    QObject::connect(&crop.model, &EditorModel::optionsChanged, &crop.model,
                     [&] { written.push_back(crop.model.options().crop); });
    // Starting at the right edge makes the first change demanding: a wider crop fits only if x
    // moves back with it. The list runs in order, and each entry relies on the undo before it
    // having restored 4:3 at that edge.
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"an arrow on the width slider", [&] { QTest::keyClick(controls->widthSlider(), Qt::Key_Right); }},
        {"an arrow on the height slider", [&] { QTest::keyClick(controls->heightSlider(), Qt::Key_Left); }},
        {"a preset", [&] { QTest::keyClick(controls->aspectPicker(), Qt::Key_Up); }},
        {"Freeform", [&] { controls->aspectPicker()->setCurrentText("Freeform"); }},
        {"a typed width", [&] { crop.type(Axis::width, "800"); }},
        {"Reset", [&] { controls->resetButton()->click(); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        const QStringList before = shownState(crop);
        // The index is compared, not the count: after an undo the old step stays on the stack
        // until the next change replaces it, so the count could remain the same.
        const int steps = crop.harness.undo.index();
        c.change();
        test::settle();
        EXPECT_NE(shownState(crop), before);
        EXPECT_EQ(crop.harness.undo.index(), steps + 1);
        crop.harness.undo.undo();
        test::settle();
        EXPECT_EQ(shownState(crop), before);
    }
    EXPECT_EQ(controls->aspectPicker()->currentText(), "4:3");
    // The small allowance covers floating-point error in the sum of origin and size.
    for (const Rect& rect : written) {
        EXPECT_LE(rect.x + rect.width, 1 + 1e-12);
        EXPECT_LE(rect.y + rect.height, 1 + 1e-12);
    }
    crop.shown.screenshot("editor-crop-undone");
}

TEST(CropPanel, ResizingTheRectangleDropsThePresetAndMovingKeepsIt) {
    LoadedCrop crop(ToolKind::cropImage, 1600, 900);
    CropPanel& panel = crop.panel();
    CropPreview* preview = panel.preview();
    panel.controls()->aspectPicker()->setCurrentText("Square · 1:1");
    test::settle();
    const double scale = preview->geometry().scale();
    ASSERT_GT(scale, 0);

    // A move: two writes per change, the preset stays.
    const int before = crop.harness.undo.count();
    // The travel is far longer than the room to the left, so the selection ends exactly at x = 0
    // and can be compared without tolerance.
    crop.drag(preview->selectionArea(), crop.centreOf(preview->selectionArea()), {-2000, 0}, 2);
    EXPECT_EQ(crop.model.options().crop, (Rect{0, 0, 0.5625, 1}));
    EXPECT_EQ(panel.controls()->aspectPicker()->currentText(), "Square · 1:1");
    EXPECT_GT(crop.harness.undo.count(), before);

    // A drag under 10 pixels is a click.
    crop.drag(preview->handle(), crop.centreOf(preview->handle()), {-6, -6}, 1);
    EXPECT_EQ(crop.model.options().crop, (Rect{0, 0, 0.5625, 1}));

    // A resize by 100 by 45 pixels of the source, then the next drag starts
    // from its result.
    crop.drag(preview->handle(), crop.centreOf(preview->handle()), {-100 * scale, -450 * scale});
    EXPECT_EQ(panel.controls()->aspectPicker()->currentText(), "Freeform");
    EXPECT_NEAR(crop.model.options().crop.width, 0.5, 1e-9);
    EXPECT_NEAR(crop.model.options().crop.height, 0.5, 1e-9);
    EXPECT_EQ(panel.controls()->sizeCaption()->text(), "800 × 450 px");
    // 400 of 1600 and 225 of 900 are both a quarter, counted from the origin at 0, 0.
    crop.drag(preview->selectionArea(), crop.centreOf(preview->selectionArea()), {400 * scale, 225 * scale});
    EXPECT_NEAR(crop.model.options().crop.x, 0.25, 1e-9);
    EXPECT_NEAR(crop.model.options().crop.y, 0.25, 1e-9);
    crop.shown.screenshot("editor-crop-dragged");
}

// The fields and the caption both show the even pixels the job will cut,
// whatever was typed.
TEST(CropPanel, AVideoCropShowsTheEvenPixelsTheJobCutsAndThePlayhead) {
    LoadedCrop crop(ToolKind::cropVideo, 1280, 720, test::videoDetails(2, 25));
    CropPanel& panel = crop.panel();
    ASSERT_NE(panel.playhead(), nullptr);
    EXPECT_EQ(panel.controls()->sizeCaption()->text(), "1280 × 720 px");
    panel.controls()->aspectPicker()->setCurrentText("Square · 1:1");
    test::settle();
    EXPECT_EQ(panel.controls()->sizeCaption()->text(), "720 × 720 px");
    EXPECT_EQ(crop.fields(), QStringList({"280", "0", "720", "720"}));
    // The model keeps the typed 639 / 1280 exactly; only the display goes down to the even 638,
    // and x from 101 to 100.
    crop.type(Axis::width, "639");
    crop.type(Axis::x, "101");
    EXPECT_NEAR(crop.model.options().crop.width, 639.0 / 1280, 1e-12);
    EXPECT_EQ(crop.fields(), QStringList({"100", "0", "638", "720"}));
    EXPECT_EQ(panel.controls()->sizeCaption()->text(), "638 × 720 px");
    crop.shown.screenshot("editor-crop-video");
    panel.playhead()->nextFrame()->click();
    test::settle();
    // One frame at 25 frames per second lasts 0.04 seconds.
    EXPECT_DOUBLE_EQ(crop.model.position(), 0.04);
}

TEST(CropPanel, WhileLoadingAndAfterAFailure) {
    EditorHarness harness;
    // The load is left unanswered, which keeps the editor in its loading state until the exception
    // is delivered below.
    EditorModel& model = harness.open(ToolKind::cropImage, {"photo.png"});
    ShownPanel<CropPanel> shown(model);
    CropPanel& panel = *shown.panel;
    // Pixel fields need the picture's size and wait for it; the sliders and Reset work on
    // fractions and stay usable.
    EXPECT_FALSE(panel.controls()->field(Axis::x)->isEnabled());
    EXPECT_FALSE(panel.primaryButton()->isEnabled());
    EXPECT_TRUE(panel.controls()->widthSlider()->isEnabled());
    EXPECT_TRUE(panel.controls()->resetButton()->isEnabled());
    EXPECT_TRUE(panel.findChild<QWidget*>(QStringLiteral("loading"))->isVisible());
    // A preset before the picture arrives only shows in the picker.
    panel.controls()->aspectPicker()->setCurrentText("Square · 1:1");
    test::settle();
    EXPECT_EQ(model.options().crop, (Rect{0, 0, 1, 1}));
    EXPECT_EQ(panel.controls()->aspectPicker()->currentText(), "Square · 1:1");
    shown.screenshot("editor-crop-loading");

    // Answering with an exception is how the load fails; the panel then shows its error line and
    // hides the size caption.
    harness.work->loads.back().answer(std::make_exception_ptr(std::runtime_error("The picture cannot be read.")));
    test::settle();
    EXPECT_FALSE(panel.controls()->sizeCaption()->isVisible());
    EXPECT_TRUE(panel.errorLine()->isVisible());
    EXPECT_FALSE(panel.primaryButton()->isEnabled());
    // Without a picture the fields count single pixels.
    EXPECT_EQ(panel.controls()->field(Axis::width)->text(), "1");
    shown.screenshot("editor-crop-error");
}

TEST(CropPanel, FieldsShowNoGroupingInTheUsersLocale) {
    // A default-constructed QLocale holds the current default, kept here to be put back at the
    // end.
    const QLocale saved;
    // German groups thousands with a dot, so a field formatted with the locale's grouping would
    // read 4.000 instead of 4000.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        // The inner block builds and destroys the panel while the German default is in force,
        // since widgets take up the default locale when they are created.
        LoadedCrop crop(ToolKind::cropImage, 4000, 3000);
        EXPECT_EQ(crop.fields(), QStringList({"0", "0", "4000", "3000"}));
        crop.type(Axis::width, "2500");
        EXPECT_EQ(crop.fields(), QStringList({"0", "0", "2500", "3000"}));
    }
    // The default locale belongs to the whole process, so leaving it changed would affect the
    // tests that run afterwards.
    QLocale::setDefault(saved);
}

}  // namespace
}  // namespace tamarindle
