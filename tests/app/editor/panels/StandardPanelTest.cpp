/*
 * Drives the standard panel as a user would, with real Qt widgets over an editor model whose
 * player and media work come from a test harness. Each test opens a tool in a harness, wraps the
 * model in ShownStandard, then acts on either side: a click, key or picker choice must reach the
 * model's options, and a model change or undo must come back to the widgets. Some updates arrive
 * through the event loop, so tests settle or wait before reading them. The harness is declared
 * before the view, so the view is destroyed first, while its model still exists.
 */
#include "app/editor/panels/StandardPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/editor/Timeline.h"
#include "app/editor/panels/ChannelPicker.h"
#include "app/editor/panels/CollageLayoutControls.h"
#include "app/editor/panels/CollagePreview.h"
#include "app/editor/panels/CropControls.h"
#include "app/editor/panels/CropPreview.h"
#include "app/editor/panels/StandardPanelRules.h"
#include "app/editor/panels/VideoPreviewArea.h"
#include "tests/app/editor/panels/PanelFixture.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

namespace Rules = StandardPanelRules;
using test::EditorHarness;

// The standard panel for any tool, as the root view shows it for a tool
// without a panel of its own.
struct ShownStandard {
    // Copies just the standard entry into an otherwise default table, so the root view has no
    // specific panel to pick for the tool. The check on the cast is an EXPECT because the fatal
    // gtest assertions return from the function and cannot be used in a constructor.
    explicit ShownStandard(EditorModel& model) {
        table.standard = PanelTable::program().standard;
        root = std::make_unique<ToolEditorView>(model, table);
        panel = dynamic_cast<StandardPanel*>(root->panel());
        EXPECT_NE(panel, nullptr);
        root->resize(root->sizeHint());
        root->show();
        test::settle();
    }
    void screenshot(const QString& name) {
        test::settle();
        test::saveScreenshot(*root, name);
    }
    // Declared before root, and so destroyed after it: the table outlives the view that was built
    // from it.
    PanelTable table;
    std::unique_ptr<ToolEditorView> root;
    // Points at the panel that root hands out; this struct does not delete it.
    StandardPanel* panel = nullptr;
};

// Asks whether the widget would be visible once its window is, so a hidden parent section counts
// as hidden too. A null widget counts as not shown, which lets the tests pass in a panel part that
// may not exist.
bool shown(const QWidget* widget) { return widget && widget->isVisibleTo(widget->window()); }

// Compares the panel with the same rules it is meant to follow, for each tool in turn. What the
// rules themselves should answer is fixed in the tests of the rules, so this one catches a section
// that is wired to the wrong flag or left visible.
TEST(StandardPanel, EveryToolShowsItsPreviewAndOnlyItsSections) {
    for (const ToolKind tool : ToolKind::allCases()) {
        SCOPED_TRACE(std::string(tool.rawValue()));
        EditorHarness harness;
        EditorModel& model = harness.openLoadedMedia(tool, "clip.mp4", test::videoDetails(4, 25));
        ShownStandard view(model);
        StandardPanel* panel = view.panel;
        ASSERT_NE(panel, nullptr);
        const unsigned sections = Rules::sections(tool);
        EXPECT_EQ(panel->title()->text(), QString::fromUtf8(tool.title()));
        EXPECT_EQ(panel->fileLine()->text(), "clip.mp4");
        EXPECT_FALSE(shown(panel->loadingIndicator()));
        const bool video = model.player() != nullptr;
        // The inputs are read from the loaded model, so the expected preview follows what the
        // harness really provided for this tool.
        const auto preview = Rules::preview(tool, !model.image().isNull(), video);
        EXPECT_EQ(shown(panel->video()), preview == Rules::Preview::video);
        // The sections are bit flags; the cast turns a non-zero mask result into true so that it
        // compares with a bool.
        EXPECT_EQ(shown(panel->trimStrip()), bool(sections & Rules::trimStrip));
        EXPECT_EQ(shown(panel->playhead()), bool(sections & Rules::playheadSlider));
        EXPECT_EQ(shown(panel->transport()), bool(sections & Rules::transport));
        EXPECT_EQ(shown(panel->speedPicker()), bool(sections & Rules::speed));
        EXPECT_EQ(shown(panel->channels()), bool(sections & Rules::channels));
        EXPECT_EQ(shown(panel->automaticTrim()), bool(sections & Rules::silence));
        EXPECT_EQ(shown(panel->frameSection()), bool(sections & Rules::frameTimes));
        EXPECT_EQ(shown(panel->splitSection()), bool(sections & Rules::splitPoints));
        EXPECT_EQ(shown(panel->orderSection()), bool(sections & Rules::order));
        EXPECT_TRUE(panel->saveButton()->isEnabled());
        if (tool == ToolKind::compress || tool == ToolKind::changeVideoSpeed || tool == ToolKind::trimAudio)
            view.screenshot(QStringLiteral("editor-standard-") + QString::fromUtf8(tool.rawValue()));
    }
}

TEST(StandardPanel, WithoutAVideoAudioToolsShowTheirSymbolOrTheCover) {
    EditorHarness trim;
    ShownStandard audio(trim.openLoadedMedia(ToolKind::trimAudio, "song.wav", MediaDetails{}));
    EXPECT_FALSE(shown(audio.panel->video()));
    EXPECT_TRUE(shown(audio.panel->waveformSymbol()));
    // The threshold text can be read while its slider is still hidden; the slider appears once
    // automatic trimming is switched on.
    EXPECT_EQ(audio.panel->thresholdLabel()->text(), "-40 dB");
    EXPECT_FALSE(shown(audio.panel->thresholdSlider()));

    EditorHarness create;
    EditorModel& model = create.openLoadedMedia(ToolKind::audioToVideo, "song.m4a", MediaDetails{});
    ShownStandard cover(model);
    EXPECT_TRUE(shown(cover.panel->coverSection()));
    // No cover file has been chosen yet, so the section shows its controls without a picture.
    EXPECT_FALSE(shown(cover.panel->coverPicture()));
    EXPECT_EQ(cover.panel->canvasPicker()->currentText(), QString::fromUtf8("Landscape \u00b7 16:9"));
    cover.screenshot("editor-standard-cover");

    // 1920 × 1080 to portrait: one choice, one step.
    const int steps = create.undo.count();
    cover.panel->canvasPicker()->setCurrentIndex(1);
    // Setting the index from code does not emit activated in Qt, which is sent for a user's
    // choice. The signal is emitted by hand to stand for that choice.
    emit cover.panel->canvasPicker()->activated(1);
    test::settle();
    EXPECT_EQ(model.options().canvasWidth, 1080);
    EXPECT_EQ(model.options().canvasHeight, 1920);
    EXPECT_EQ(create.undo.count(), steps + 1);
    ToolOptions square = model.options();
    // A square of 1080 is not the size the picker writes, yet it must read as Square, since the
    // picker goes by the shape of the canvas.
    square.canvasWidth = square.canvasHeight = 1080;
    model.setOptions(square);
    test::settle();
    EXPECT_EQ(cover.panel->canvasPicker()->currentText(), "Square");
}

TEST(StandardPanel, TheCropToolsEditThePictureThroughTheCropControlsAndAResizeKeepsThePreset) {
    EditorHarness harness;
    EditorLoadResult result;
    result.pictures = {test::pngBytes(640, 360)};
    // The display size is deliberately larger than the 640 by 360 picture. The caption below must
    // report 1600 by 900, so taking the size from the decoded picture would fail.
    result.displayWidth = 1600;
    result.displayHeight = 900;
    EditorModel& model = harness.openLoaded(ToolKind::cropImage, {"photo.png"}, std::move(result));
    ShownStandard view(model);
    StandardPanel* panel = view.panel;
    CropControls* controls = panel->cropControls();
    EXPECT_TRUE(shown(panel->cropPreview()));
    EXPECT_TRUE(shown(controls));
    EXPECT_FALSE(shown(panel->collagePreview()));
    EXPECT_EQ(controls->sizeCaption()->text(), "1600 × 900 px");

    controls->aspectPicker()->setCurrentText("Square · 1:1");
    test::settle();
    // Crops are fractions of the picture. A full-height square is 900 of 1600 wide, which is
    // 0.5625, and centring it leaves (1 - 0.5625) / 2 = 0.21875 on the left.
    EXPECT_EQ(model.options().crop, (Rect{0.21875, 0, 0.5625, 1}));
    EXPECT_EQ(model.cropAspect(), "Square · 1:1");
    EXPECT_EQ(panel->cropPreview()->selection(), model.options().crop);
    view.screenshot("editor-standard-crop");

    // Unlike the crop panel, a resize here leaves the preset chosen.
    CropPreview* preview = panel->cropPreview();
    const double scale = preview->geometry().scale();
    ASSERT_GT(scale, 0);
    QWidget* handle = preview->handle();
    // Multiplying by the preview's scale turns picture pixels into widget pixels, so the drag
    // means the same at any panel size. Moving up by 450 of 900 pixels leaves a height of about
    // 0.5.
    test::dragGrip(preview, handle, QRectF(handle->geometry()).center(), {-100 * scale, -450 * scale});
    EXPECT_NEAR(model.options().crop.height, 0.5, 0.01);
    EXPECT_EQ(model.cropAspect(), "Square · 1:1");
    EXPECT_EQ(controls->aspectPicker()->currentText(), "Square · 1:1");
    // The controls' own edits still go back to the free form.
    controls->resetButton()->click();
    test::settle();
    EXPECT_EQ(model.options().crop, (Rect{0, 0, 1, 1}));
    EXPECT_EQ(model.cropAspect(), "Freeform");
}

TEST(StandardPanel, TheCollageShowsItsPreviewAndLayoutControls) {
    EditorHarness harness;
    EditorLoadResult result;
    for (const QColor color : {QColor(Qt::red), QColor(Qt::blue)})
        result.pictures.push_back(test::pngBytes(120, 60, color));
    EditorModel& model = harness.openLoaded(ToolKind::createCollage, {"red.png", "blue.png"}, std::move(result));
    ShownStandard view(model);
    StandardPanel* panel = view.panel;
    CollageLayoutControls* layout = panel->collageControls();
    ASSERT_TRUE(shown(panel->collagePreview()));
    EXPECT_EQ(panel->collagePreview()->size(), QSize(256, 90));
    EXPECT_TRUE(shown(layout));
    EXPECT_TRUE(shown(layout->columns()));
    EXPECT_TRUE(shown(panel->orderSection()));
    EXPECT_FALSE(shown(panel->cropControls()));

    // Columns have a meaning for the grid alone here, so choosing the horizontal style must also
    // hide their control.
    layout->stylePicker()->setCurrentText("Horizontal");
    test::settle();
    EXPECT_EQ(model.options().collageLayout, "horizontal");
    EXPECT_FALSE(shown(layout->columns()));
    const QImage drawn = panel->collagePreview()->grab().toImage();
    // Looks for an exact colour anywhere in the drawn preview. That works because each input
    // picture is made from one flat colour, and it proves that both pictures are drawn without
    // fixing where they land.
    const auto holds = [&](QColor color) {
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixelColor(x, y) == color) return true;
        return false;
    };
    EXPECT_TRUE(holds(Qt::red));
    EXPECT_TRUE(holds(Qt::blue));
    view.screenshot("editor-standard-collage");

    // The undo has to bring back both the picker's text and the columns control that depended on
    // it.
    harness.undo.undo();
    test::settle();
    EXPECT_EQ(layout->stylePicker()->currentText(), "Grid");
    EXPECT_TRUE(shown(layout->columns()));
}

// Follows one cover through four states: first decoded, replaced under the same name, swapped for
// a broken file, and restored by undo. The pictures turn up some time after the model changes, so
// each state is polled for rather than read at once.
TEST(StandardPanel, TheCoverFileIsDecodedAgainWhenItChangesAndShowsNothingWhenUnreadable) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::audioToVideo, "song.m4a", MediaDetails{});
    ShownStandard view(model);
    QLabel* picture = view.panel->coverPicture();
    // Fetches the pixmap anew on each call, so a wait built on it sees the picture change.
    const auto centre = [&] { return picture->pixmap().toImage().pixelColor(picture->pixmap().rect().center()); };

    const FileUrl cover = harness.file("cover.png", test::pngBytes(400, 300, Qt::red));
    model.writeOption(&ToolOptions::cover, std::optional<FileUrl>(cover));
    ASSERT_TRUE(test::waitUntil([&] { return shown(picture); }));
    // 400 × 300 fitted into the column's 256 × 120.
    EXPECT_EQ(picture->pixmap().height(), 120);
    // The height is the tighter limit: 120 / 300 = 0.4 against 256 / 400 = 0.64, so the width
    // becomes 400 × 0.4 = 160.
    EXPECT_NEAR(picture->pixmap().width(), 160, 1);
    EXPECT_EQ(centre(), QColor(Qt::red));
    view.screenshot("editor-standard-cover-picture");

    // The same name with new contents and a new time, as a file chosen
    // again after an edit: its new preview brings the new picture.
    const auto modified = std::filesystem::last_write_time(cover.path());
    harness.file("cover.png", test::pngBytes(300, 400, Qt::blue));
    // Moves the time on explicitly. Two writes in quick succession could otherwise carry the same
    // time on a file system with coarse stamps, and the change would be invisible.
    std::filesystem::last_write_time(cover.path(), modified + std::chrono::seconds(2));
    // The tiny image is just the signal that a new preview came. The picture awaited below is blue
    // and 90 wide, so it must come from the file and not from these 3 by 4 pixels.
    model.setCoverPreview(QImage(3, 4, QImage::Format_RGB32));
    ASSERT_TRUE(test::waitUntil([&] { return centre() == QColor(Qt::blue); }));
    // Now 120 / 400 = 0.3 is the limit, and 300 × 0.3 = 90.
    EXPECT_NEAR(picture->pixmap().width(), 90, 1);

    const std::string png = test::pngBytes(400, 300, Qt::green);
    // Half of a valid PNG still begins like an image but ends before its data does, so the file
    // exists and can be read while its decoding fails.
    const FileUrl cut = harness.file("cut.png", png.substr(0, png.size() / 2));
    model.writeOption(&ToolOptions::cover, std::optional<FileUrl>(cut));
    ASSERT_TRUE(test::waitUntil([&] { return !shown(picture); }));
    // An unreadable cover costs just the picture: it raises no error and does not block saving.
    EXPECT_FALSE(model.error());
    EXPECT_FALSE(shown(view.panel->errorLine()));
    EXPECT_TRUE(view.panel->saveButton()->isEnabled());

    harness.undo.undo();
    ASSERT_TRUE(test::waitUntil([&] { return shown(picture); }));
    // The option points at cover.png again, whose contents are by now the blue picture, so undo
    // restores the path and not the old red pixels.
    EXPECT_EQ(centre(), QColor(Qt::blue));
}

// The files are opened without a load result, which holds the model in its loading state. The file
// line needs just the chosen files and can show already, while saving has to wait.
TEST(StandardPanel, WhileLoadingOnlyTheTitleFilesIndicatorAndButtonsShow) {
    EditorHarness harness;
    EditorModel& model = harness.open(ToolKind::changeVideoSpeed, {"a.mp4", "b.mp4"});
    ASSERT_TRUE(model.loading());
    ShownStandard view(model);
    EXPECT_EQ(view.panel->fileLine()->text(), "2 files");
    EXPECT_TRUE(shown(view.panel->loadingIndicator()));
    EXPECT_FALSE(shown(view.panel->video()));
    EXPECT_FALSE(shown(view.panel->playhead()));
    EXPECT_FALSE(shown(view.panel->speedPicker()));
    EXPECT_FALSE(view.panel->saveButton()->isEnabled());
    view.screenshot("editor-standard-loading");
}

TEST(StandardPanel, ASpeedChoicePlaysAtThatRateAndFollowsUndo) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::changeVideoSpeed, "clip.mp4", test::videoDetails(4, 25));
    ShownStandard view(model);
    QComboBox* speed = view.panel->speedPicker();
    EXPECT_EQ(speed->currentText(), QString::fromUtf8("1×"));
    // The first showing plays nothing.
    EXPECT_EQ(harness.player().plays, 0);
    EXPECT_FALSE(model.playing());

    const int index = speed->findText(QString::fromUtf8("1.5×"));
    // Also guards the lines below: findText gives -1 when the text is missing, and selecting -1
    // would clear the picker.
    ASSERT_EQ(index, 5);
    speed->setCurrentIndex(index);
    emit speed->activated(index);
    test::settle();
    EXPECT_DOUBLE_EQ(model.options().speed, 1.5);
    EXPECT_DOUBLE_EQ(harness.player().rate, 1.5);
    EXPECT_TRUE(model.playing());
    // The choice changes the speed, the player's rate and the playing state, yet only one step is
    // recorded.
    EXPECT_EQ(harness.undo.count(), 1);

    harness.undo.undo();
    test::settle();
    EXPECT_EQ(speed->currentText(), QString::fromUtf8("1×"));
    EXPECT_DOUBLE_EQ(harness.player().rate, 1);
    // The undone step stays on the stack and still counts, so 1 here means that the picker's
    // return to 1× did not write a step of its own.
    EXPECT_EQ(harness.undo.count(), 1);

    // Without media details the playhead spans one second.
    EXPECT_EQ(view.panel->playhead()->maximum(), 4000);
    model.setMedia(std::nullopt);
    test::settle();
    // The slider counts thousandths of a second: 4 seconds gave 4000, and the fallback of 1 gives
    // 1000.
    EXPECT_EQ(view.panel->playhead()->maximum(), 1000);
}

TEST(StandardPanel, TheTransportStepsAThirtiethOfASecondWhateverTheFrameRateAndTheSliderSeeks) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::changeVideoSpeed, "clip.mp4", test::videoDetails(4, 25));
    ShownStandard view(model);
    // Finds a button by its accessible name, which ties the test to what a screen reader hears
    // rather than to child order. A missing name is reported as a failure and the play button is
    // returned, so the caller never clicks a null pointer.
    const auto button = [&](const QString& name) {
        for (QPushButton* found : view.panel->transport()->findChildren<QPushButton*>())
            if (found->accessibleName() == name) return found;
        ADD_FAILURE() << "no " << name.toStdString();
        return view.panel->playButton();
    };
    view.panel->playhead()->setValue(2000);
    EXPECT_DOUBLE_EQ(model.position(), 2);
    EXPECT_FALSE(model.playing());

    // 25 frames a second, stepped by 1/30 s all the same.
    button("Next frame")->click();
    // A step of one real frame at 25 a second would be 0.04 and land on 2.04; a thirtieth gives
    // 2.0333, which the label shows as 2.03.
    EXPECT_NEAR(model.position(), 2 + 1.0 / 30, 1e-9);
    // The time and the playhead follow at most ten times a second.
    EXPECT_TRUE(test::waitUntil([&] { return view.panel->positionLabel()->text() == "2.03 s"; }));
    button("Previous frame")->click();
    button("Previous frame")->click();
    EXPECT_NEAR(model.position(), 2 - 1.0 / 30, 1e-9);
    // Two steps back from 2.0333 end at 1.96667 seconds. That is 1966.67 on the slider's scale,
    // rounded to 1967 and not cut to 1966.
    EXPECT_TRUE(test::waitUntil([&] { return view.panel->playhead()->value() == 1967; }));

    button("Play or pause selected range")->click();
    EXPECT_TRUE(model.playing());
    button("Play or pause selected range")->click();
    EXPECT_FALSE(model.playing());
}

TEST(StandardPanel, FramesAreAppendedAsTheyComeAndClearingNothingIsNoStep) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::videoSnapshots, "clip.mp4", test::videoDetails(4, 25));
    ShownStandard view(model);
    EXPECT_EQ(view.panel->frameTimes()->text(), "0.00s");
    model.setPosition(2.5);
    // The buttons are picked by their order in the section, so the text check below must pass
    // before the clicks mean anything.
    auto* add = view.panel->frameSection()->findChildren<QPushButton*>().at(0);
    auto* clear = view.panel->frameSection()->findChildren<QPushButton*>().at(1);
    ASSERT_EQ(add->text(), "Add Current Frame");
    add->click();
    add->click();
    test::settle();
    // The list starts with the time 0 and keeps duplicates: two clicks at 2.5 add two entries,
    // neither merged nor sorted.
    EXPECT_EQ(model.options().times, (std::vector<double>{0, 2.5, 2.5}));
    EXPECT_EQ(view.panel->frameTimes()->text(), "0.00s, 2.50s, 2.50s");
    // The time label follows the playhead at a paced rate.
    EXPECT_TRUE(test::waitUntil([&] { return view.panel->positionLabel()->text() == "2.50 s"; }));
    view.screenshot("editor-standard-frames");
    clear->click();
    EXPECT_TRUE(model.options().times.empty());
    // Counted once the list is already empty, so the second click has nothing to clear and must
    // not leave an undo step without effect.
    const int steps = harness.undo.count();
    clear->click();
    EXPECT_EQ(harness.undo.count(), steps);
}

TEST(StandardPanel, ChannelsFollowUndoAndAnOddCountSelectsNeither) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::audioChannels, "song.wav", MediaDetails{});
    ShownStandard view(model);
    ChannelPicker* channels = view.panel->channels();
    EXPECT_TRUE(channels->stereo()->isChecked());
    channels->mono()->click();
    EXPECT_EQ(model.options().channels, 1);
    // Mono is already selected, so this second click must not add a step; the count stays at the 1
    // from the first click.
    channels->mono()->click();
    EXPECT_EQ(harness.undo.count(), 1);
    harness.undo.undo();
    test::settle();
    EXPECT_TRUE(channels->stereo()->isChecked());
    EXPECT_EQ(harness.undo.count(), 1);

    ToolOptions options = model.options();
    // The picker offers one or two channels. With 3 it must show no choice at all, since a checked
    // button would claim a value that the options do not hold.
    options.channels = 3;
    model.setOptions(options);
    EXPECT_FALSE(channels->mono()->isChecked());
    EXPECT_FALSE(channels->stereo()->isChecked());
}

TEST(StandardPanel, EscapeCancelsReturnSavesAndAnErrorHoldsSaveUntilTheOptionsChange) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::audioChannels, "song.wav", MediaDetails{});
    int cancels = 0;
    model.setOnCancel([&] { ++cancels; });
    ShownStandard view(model);
    model.setError(QStringLiteral("The file changed on disk."));
    test::settle();
    EXPECT_TRUE(shown(view.panel->errorLine()));
    EXPECT_FALSE(view.panel->saveButton()->isEnabled());
    view.screenshot("editor-standard-error");
    // The key has to respect the same block as the disabled button, so nothing may be saved while
    // the error stands.
    QTest::keyClick(view.panel, Qt::Key_Return);
    EXPECT_TRUE(harness.saved.empty());

    // Choosing mono changes the options, and that change is what clears the error and frees the
    // save button.
    view.panel->channels()->mono()->click();
    test::settle();
    EXPECT_FALSE(model.error());
    EXPECT_TRUE(view.panel->saveButton()->isEnabled());
    // The cancel callback just counts here and closes nothing, so the same panel can go on to be
    // saved with Return.
    QTest::keyClick(view.panel, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    QTest::keyClick(view.panel, Qt::Key_Return);
    test::settle();
    ASSERT_EQ(harness.saved.size(), 1u);
    // The saved entry must carry the options as edited, not those the tool was opened with.
    EXPECT_EQ(harness.saved[0].second.channels, 1);
}

TEST(StandardPanel, OrderRowsMoveFilesAsAnUndoStep) {
    EditorHarness harness;
    EditorLoadResult result;
    result.media = test::videoDetails(2, 25);
    EditorModel& model = harness.openLoaded(ToolKind::joinVideos, {"one.mp4", "Clip.mov"}, std::move(result));
    ShownStandard view(model);
    const auto& rows = view.panel->orderRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].name->text(), "2. Clip.mov");
    // The first file cannot move earlier and the last cannot move later, so those two buttons are
    // disabled at the ends.
    EXPECT_FALSE(rows[0].earlier->isEnabled());
    EXPECT_FALSE(rows[1].later->isEnabled());
    // Moved from the keyboard: the rows are positions, so the chevron keeps
    // the focus and can move the next file at once.
    QApplication::setActiveWindow(view.root.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.root.get()));
    QToolButton* earlier = rows[1].earlier;
    earlier->setFocus();
    QTest::keyClick(earlier, Qt::Key_Space);
    test::settle();
    EXPECT_EQ(model.urls()[0].fileName(), "Clip.mov");
    ASSERT_EQ(view.panel->orderRows().size(), 2u);
    EXPECT_EQ(view.panel->orderRows()[0].name->text(), "1. Clip.mov");
    // The number belongs to the row and the name to the file, so after the move both rows keep
    // their numbers and swap their names.
    EXPECT_EQ(view.panel->orderRows()[1].name->text(), "2. one.mp4");
    EXPECT_EQ(QApplication::focusWidget(), earlier);
    EXPECT_EQ(harness.undo.count(), 1);
}

TEST(StandardPanel, SilenceChangesQueueADetectionAndTheSplitFieldWritesOnlyItsText) {
    EditorHarness harness;
    EditorModel& model = harness.openLoadedMedia(ToolKind::trimAudio, "song.wav", MediaDetails{});
    // Detections are counted relative to this point, since opening the tool may already have asked
    // for some.
    const auto before = harness.work->silences.size();
    ShownStandard view(model);
    EXPECT_EQ(harness.work->silences.size(), before);  // not on the first showing
    view.panel->automaticTrim()->click();
    EXPECT_EQ(harness.work->silences.size(), before);  // queued
    test::settle();
    EXPECT_EQ(harness.work->silences.size(), before + 1);
    EXPECT_TRUE(shown(view.panel->thresholdSlider()));
    view.panel->thresholdSlider()->setValue(-30);
    test::settle();
    EXPECT_EQ(harness.work->silences.size(), before + 2);
    EXPECT_EQ(harness.work->silences.back().input.threshold, -30);
    // An undone threshold is detected again, and nothing lands above the
    // undone step.
    harness.undo.undo();
    test::settle();
    EXPECT_EQ(harness.work->silences.size(), before + 3);
    EXPECT_EQ(harness.work->silences.back().input.threshold, -40);
    // A result written as a new undo step would discard the step that was just undone. That redo
    // is still possible shows that the repeated detection added nothing to the stack.
    EXPECT_TRUE(harness.undo.canRedo());

    EditorHarness splitting;
    EditorModel& split = splitting.openLoadedMedia(ToolKind::splitVideo, "clip.mp4", test::videoDetails(4, 25));
    ShownStandard splitView(split);
    // A copy taken before typing. The text goes to splitText as it stands, and the options must
    // compare equal afterwards, so typing alone neither parses split points into them nor changes
    // another value.
    const ToolOptions options = split.options();
    QTest::keyClicks(splitView.panel->splitField(), "1.5, 3");
    EXPECT_EQ(split.splitText(), "1.5, 3");
    EXPECT_EQ(split.options(), options);
}

}  // namespace
}  // namespace tamarindle
