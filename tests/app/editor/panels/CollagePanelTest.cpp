/*
 * Drives the collage panel through its widgets and checks the results on both sides: the options,
 * undo stack and stored layout behind it, and the menus, rows and preview it shows. LoadedCollage
 * answers the picture load before the panel appears; the cases about loading and about too many
 * images open the harness directly, so that the load stays unanswered or is never asked for.
 * Widgets that follow a change in the model are read after test::settle.
 */
#include "app/editor/panels/CollagePanel.h"

#include <functional>

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/editor/panels/CollageLayoutControls.h"
#include "app/editor/panels/CollagePreview.h"
#include "app/editor/panels/OrderRows.h"
#include "platform/desktop/KeyValueStore.h"
#include "tests/app/editor/panels/PanelFixture.h"

namespace tamarindle {
namespace {

using test::EditorHarness;
using test::ShownPanel;

// Fields are built in the order they are declared, and each needs the one before it: the harness
// takes the store, the model comes out of the harness and the panel is shown on the model.
// Destruction runs the other way, so the panel goes first. Reordering the fields would break this,
// whatever the initializer list says.
struct LoadedCollage {
    explicit LoadedCollage(std::vector<std::string> names, std::vector<QColor> colors = {},
                           std::shared_ptr<MemoryKeyValueStore> store = std::make_shared<MemoryKeyValueStore>())
        : store(store), harness(store), model(load(harness, names, colors)), shown(model) {}

    // Static because it runs inside the initializer list, before the object is complete. Names and
    // pictures are paired by index; a name without a colour of its own takes palette[i % 7], so
    // the third image is blue and an eighth would be red again.
    static EditorModel& load(EditorHarness& harness, const std::vector<std::string>& names,
                             std::vector<QColor> colors) {
        EditorLoadResult result;
        const QColor palette[] = {Qt::red, Qt::green, Qt::blue, Qt::darkYellow, Qt::darkCyan, Qt::magenta, Qt::gray};
        for (std::size_t i = 0; i < names.size(); ++i) {
            const QColor color = i < colors.size() ? colors[i] : palette[i % 7];
            // Wide pictures, so that fit and fill differ in tall cells.
            result.pictures.push_back(test::pngBytes(120, 60, color));
        }
        return harness.openLoaded(ToolKind::createCollage, names, std::move(result));
    }
    CollagePanel& panel() { return *shown.panel; }
    // Read from the model's urls and not from the rows, to show that a move reached the model.
    QStringList order() {
        QStringList names;
        for (const auto& url : model.urls()) names << QString::fromStdString(url.fileName());
        return names;
    }

    std::shared_ptr<MemoryKeyValueStore> store;
    EditorHarness harness;
    EditorModel& model;
    ShownPanel<CollagePanel> shown;
};

TEST(CollagePanel, ControlsWriteTheLayoutAndColumnsComeBackWithTheGrid) {
    LoadedCollage collage({"red.png", "green.png", "blue.png"});
    CollagePanel& panel = collage.panel();
    EditorModel& model = collage.model;
    EXPECT_EQ(model.options().canvasWidth, 2048);
    EXPECT_EQ(panel.layoutControls()->canvasPicker()->currentText(), "Square · 1:1");
    EXPECT_EQ(panel.layoutControls()->columns()->text(), "2 columns");
    EXPECT_TRUE(panel.primaryButton()->isEnabled());
    EXPECT_FALSE(panel.errorLine()->isVisible());
    collage.shown.screenshot("editor-collage-grid");

    panel.layoutControls()->columns()->setValue(3);
    panel.layoutControls()->stylePicker()->setCurrentText("Featured");
    test::settle();
    EXPECT_EQ(model.options().collageLayout, "featured");
    EXPECT_FALSE(panel.layoutControls()->columns()->isVisible());
    collage.shown.screenshot("editor-collage-featured");
    // Hiding the column box must not lose its value: the 3 set before Featured is back with Grid.
    panel.layoutControls()->stylePicker()->setCurrentText("Grid");
    test::settle();
    EXPECT_TRUE(panel.layoutControls()->columns()->isVisible());
    EXPECT_EQ(panel.layoutControls()->columns()->value(), 3);
    // The spin box holds the range.
    panel.layoutControls()->columns()->setValue(12);
    EXPECT_EQ(model.options().collageColumns, 8);

    // A width keeps the shape.
    panel.layoutControls()->canvasPicker()->setCurrentText("Landscape · 4:3");
    // The third width is 3072, and 4:3 makes the height 3072 * 3 / 4 = 2304.
    panel.layoutControls()->widthPicker()->setCurrentIndex(2);
    test::settle();
    EXPECT_EQ(model.options().canvasWidth, 3072);
    EXPECT_EQ(model.options().canvasHeight, 2304);
    EXPECT_EQ(model.collageShape(), "Landscape · 4:3");

    // Undo brings the controls back.
    const int steps = collage.harness.undo.count();
    // Takes back the width alone, the last step made. The undone step stays on the stack for redo,
    // so the count does not drop.
    collage.harness.undo.undo();
    test::settle();
    EXPECT_EQ(panel.layoutControls()->widthPicker()->currentIndex(), 1);
    EXPECT_EQ(collage.harness.undo.count(), steps);

    panel.resetLayoutButton()->click();
    test::settle();
    EXPECT_EQ(panel.layoutControls()->columns()->value(), 2);
    EXPECT_EQ(panel.layoutControls()->canvasPicker()->currentText(), "Square · 1:1");
}

// The layout rows as they read, and the canvas the collage will have.
QStringList shownLayout(LoadedCollage& collage) {
    // The menu texts come from the widgets and the size from the model's options, so comparing two
    // lists also catches a menu that no longer agrees with its canvas.
    CollageLayoutControls* controls = collage.panel().layoutControls();
    const ToolOptions& options = collage.model.options();
    return {controls->stylePicker()->currentText(),  controls->columns()->text(),
            controls->canvasPicker()->currentText(), controls->widthPicker()->currentText(),
            controls->fitPicker()->currentText(),
            QString::number(options.canvasWidth) + "x" + QString::number(options.canvasHeight)};
}

// The layout stored for the next collage window.
CollagePreferences storedLayout(LoadedCollage& collage) {
    // Null when nothing is stored under the key, which is then read as an empty object.
    const Json* stored = collage.harness.preferences().store().object(CollagePreferences::defaultsKey);
    return CollagePreferences::fromDictionary(stored ? *stored : Json::object());
}

// Choosing a canvas is one step, and one undo brings back the menu with the
// canvas it gives; what the window shows when it closes is what it stores.
TEST(CollagePanel, OneUndoTakesBackACanvasChoiceWithItsMenuAndStoresWhatIsShown) {
    LoadedCollage collage({"a.png", "b.png", "c.png"});
    CollageLayoutControls* controls = collage.panel().layoutControls();
    // Each change must differ from both starting layouts, or there would be no step to undo:
    // neither start is Wide, both need an entry above them for the Up key, and the width must not
    // be at index 3 already.
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"a canvas from the menu", [&] { controls->canvasPicker()->setCurrentText("Wide · 16:9"); }},
        {"a canvas by the keyboard", [&] { QTest::keyClick(controls->canvasPicker(), Qt::Key_Up); }},
        {"a width", [&] { controls->widthPicker()->setCurrentIndex(3); }},
    };
    for (const QString& from : {QStringLiteral("Landscape · 4:3"), QStringLiteral("Tall · 9:16")}) {
        controls->canvasPicker()->setCurrentText(from);
        test::settle();
        for (const auto& c : changes) {
            SCOPED_TRACE(from.toStdString() + ", " + c.name);
            const QStringList before = shownLayout(collage);
            // The index is compared because the count would not always grow. After the first
            // canvas the index is 1; a change makes it 2 and its undo 1 again, with a count of 2.
            // The next change replaces the undone step, so the count stays 2 while the index goes
            // from 1 to 2.
            const int steps = collage.harness.undo.index();
            c.change();
            test::settle();
            EXPECT_NE(shownLayout(collage), before);
            EXPECT_EQ(collage.harness.undo.index(), steps + 1);
            collage.harness.undo.undo();
            test::settle();
            EXPECT_EQ(shownLayout(collage), before);
            EXPECT_EQ(collage.model.collageShape(), from);
        }
    }

    controls->canvasPicker()->setCurrentText("Wide · 16:9");
    test::settle();
    collage.harness.undo.undo();
    test::settle();
    ASSERT_EQ(controls->canvasPicker()->currentText(), "Tall · 9:16");
    // Wide was picked last but undone, so a stored Tall shows that closing saves the canvas on
    // show, not the last one picked.
    collage.model.close();
    const CollagePreferences stored = storedLayout(collage);
    EXPECT_EQ(stored.shape, "Tall · 9:16");
    EXPECT_EQ(stored.width, collage.model.options().canvasWidth);
    EXPECT_EQ(stored.canvasHeight(), collage.model.options().canvasHeight);
}


TEST(CollagePanel, BackgroundsFitAndTheSlidersStoreTheLayoutOnce) {
    LoadedCollage collage({"a.png", "b.png"});
    CollagePanel& panel = collage.panel();
    panel.spacingSection()->click();
    test::settle();
    EXPECT_TRUE(collage.model.collageSpacingExpanded());
    ASSERT_TRUE(panel.spacingSlider()->isVisible());

    // A hundred slider steps in a row: each writes the options, the layout
    // is stored once.
    collage.store->clearWrites();
    for (int value = 1; value <= 100; ++value) panel.paddingSlider()->setValue(value);
    EXPECT_EQ(collage.model.options().padding, 100);
    auto* save = collage.shown.root->findChild<QTimer*>(QStringLiteral("collageSave"));
    ASSERT_TRUE(save && save->isActive());
    // Fired by hand instead of waited for; stopping it first keeps it from firing again on its
    // own. No events run between the slider steps, so all hundred wait for this one save.
    save->stop();
    QMetaObject::invokeMethod(save, "timeout");
    EXPECT_EQ(collage.store->writes().size(), 1u);
    panel.paddingSlider()->setValue(160);

    panel.backgroundPicker()->setCurrentText("Transparent");
    panel.cornersSlider()->setValue(60);
    test::settle();
    EXPECT_EQ(collage.model.options().background, "transparent");
    // The top-left check of the canvas is grey.
    const QImage drawn = panel.preview()->grab().toImage();
    // The square canvas is drawn 90 pixels wide in the middle of the preview: in a grab 300 wide
    // it starts at 105, and the samples at 107 and 117 fall on neighbouring checks, grey and
    // white.
    const int left = (drawn.width() - 90) / 2;
    // Compared by name because fromRgbF keeps finer components than the 8 bits of a grabbed pixel,
    // so equal-looking colours could still compare as different.
    EXPECT_EQ(drawn.pixelColor(left + 2, 2).name(), QColor::fromRgbF(0.88, 0.88, 0.88).name());
    EXPECT_EQ(drawn.pixelColor(left + 12, 2).name(), "#ffffff");
    collage.shown.screenshot("editor-collage-transparent");

    panel.backgroundPicker()->setCurrentText("Black");
    panel.layoutControls()->fitPicker()->setCurrentIndex(1);
    panel.cornersSlider()->setValue(0);
    test::settle();
    EXPECT_EQ(collage.model.options().fit, "contain");
    collage.shown.screenshot("editor-collage-contain");
}

TEST(CollagePanel, OneImageIsNoCollage) {
    LoadedCollage collage({"only.png"});
    EXPECT_TRUE(collage.panel().errorLine()->isVisible());
    EXPECT_EQ(collage.panel().errorLine()->text(), "Choose a valid collage canvas and at least two images.");
    // The load has been answered, so it is the number of images that holds the button.
    EXPECT_FALSE(collage.panel().primaryButton()->isEnabled());
    collage.shown.screenshot("editor-collage-one-image");
}

// More images than a collage holds are refused as the editor opens, before
// any preview is made, and the limit is named.
TEST(CollagePanel, MoreImagesThanACollageHoldsAreRefusedAtOnce) {
    EditorHarness harness;
    std::vector<std::string> names;
    for (int i = 0; i < 101; ++i) names.push_back("picture " + std::to_string(i) + ".png");
    // 101 names are the smallest number above the limit. No load is answered here, since none may
    // be asked for.
    EditorModel& model = harness.open(ToolKind::createCollage, names);
    EXPECT_TRUE(harness.work->loads.empty());
    EXPECT_FALSE(model.loading());
    ShownPanel<CollagePanel> shown(model);
    EXPECT_TRUE(shown.panel->errorLine()->isVisible());
    EXPECT_EQ(shown.panel->errorLine()->text(), "A collage holds at most 100 images. Choose fewer images.");
    EXPECT_FALSE(shown.panel->primaryButton()->isEnabled());
    shown.screenshot("editor-collage-too-many-images");
    test::settle();
    // Checked again because showing the panel could have started a load after the first check.
    EXPECT_TRUE(harness.work->loads.empty());
}

TEST(CollagePanel, TheOrderListMovesImagesByName) {
    LoadedCollage collage({"red.png", "green.png", "blue.png", "cyan.png", "yellow.png", "magenta.png", "grey.png"});
    CollagePanel& panel = collage.panel();
    panel.orderSection()->click();
    test::settle();
    EXPECT_EQ(panel.orderList()->height(), 138);
    // Held by reference across both moves, so the later lookups by index see the rows as they
    // stand after each move.
    const auto& rows = panel.orderRows()->rows();
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_FALSE(rows.front().earlier->isEnabled());
    EXPECT_FALSE(rows.back().later->isEnabled());
    EXPECT_EQ(rows[2].earlier->accessibleName(), "Move blue.png earlier");
    EXPECT_EQ(rows[2].thumbnail->accessibleName(), "Preview of blue.png");
    // Blue climbs one place per click, so the second click is on row 1: red, green, blue becomes
    // red, blue, green and then blue, red, green.
    rows[2].earlier->click();
    test::settle();
    rows[1].earlier->click();
    test::settle();
    EXPECT_EQ(collage.order().mid(0, 3), QStringList({"blue.png", "red.png", "green.png"}));
    EXPECT_EQ(rows[0].earlier->accessibleName(), "Move blue.png earlier");
    // The picture has to move together with its name, or the collage would be drawn in the old
    // order.
    EXPECT_EQ(collage.model.collageImages().front().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(collage.harness.undo.count(), 2);
    collage.shown.screenshot("editor-collage-order");
}

TEST(CollagePanel, WidthsReadInTheUsersLocale) {
    // A default-constructed QLocale copies the current default, which is put back at the end. The
    // inner block destroys the panel before that, so it never outlives the German locale.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        LoadedCollage collage({"a.png", "b.png"});
        EXPECT_EQ(collage.panel().layoutControls()->widthPicker()->currentText(), "2.048 px");
    }
    QLocale::setDefault(saved);
}

TEST(CollagePanel, WhileLoadingTheRowsAreBlackAndStill) {
    EditorHarness harness;
    EditorModel& model = harness.open(ToolKind::createCollage, {"a.png", "b.png"});
    // Set before the panel is built, so that it opens with the order list already expanded.
    model.setCollageOrderExpanded(true);
    ShownPanel<CollagePanel> shown(model);
    EXPECT_FALSE(shown.panel->primaryButton()->isEnabled());
    for (const auto& row : shown.panel->orderRows()->rows()) {
        EXPECT_FALSE(row.earlier->isEnabled());
        EXPECT_FALSE(row.later->isEnabled());
        EXPECT_EQ(row.thumbnail->pixmap().toImage().pixelColor(16, 12), QColor(Qt::black));
    }
    shown.screenshot("editor-collage-loading");
}

}  // namespace
}  // namespace tamarindle
