/*
 * Drives the dialog that offers conversions and tools for a set of files, from the request to the
 * chosen action. Each test presents files through the controller, waits until the window shows a
 * picker for them, and then reads its labels and tiles or sends it keys and clicks. The outcome is
 * read in two places: the model's picker selection, which is gone once the picker is answered or
 * dismissed, and the fixture's list of performed actions. The last test sends the choices to an
 * AppDelegate instead and looks at the editors and jobs that result.
 */
#include "app/mainwindow/ActionPickerDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "app/mainwindow/ElidedLabel.h"
#include "app/mainwindow/EmptyStateWidget.h"
#include "app/mainwindow/TileButton.h"
#include "tests/app/mainwindow/MainWindowFixture.h"
#include "tests/app/shell/DelegateFixture.h"
#include "tests/support/Screenshot.h"

namespace tamarindle {
namespace {

using test::MainWindowFixture;
using test::waitUntil;

struct PickerTest : testing::Test {
    // Presents the files and waits for their picker.
    ActionPickerDialog& present(std::vector<FileUrl> files, std::vector<FileUrl> missing = {}) {
        MainWindow& window = fixture.shownWindow();
        fixture.controller().present(files, missing);
        // ASSERT_TRUE can't be used here, as it returns without a value and this function has to
        // return a reference.
        EXPECT_TRUE(waitUntil([&] { return window.picker() && window.picker()->isVisible(); }));
        return *window.picker();
    }
    MainWindowModel& model() { return fixture.controller().model(); }
    QStringList labels(const QWidget& picker) {
        QStringList texts;
        // isVisibleTo asks whether a label would show if the picker did, so labels hidden inside
        // the picker are left out whether or not the picker itself is on the screen.
        for (const QLabel* label : picker.findChildren<QLabel*>())
            if (label->isVisibleTo(&picker) && !label->text().isEmpty()) texts << label->text();
        return texts;
    }

    MainWindowFixture fixture;
};

TEST_F(PickerTest, OneJpegShowsItsNameConversionsAndTools) {
    ActionPickerDialog& picker = present({FileUrl("/photos/Holiday.jpg")});
    EXPECT_TRUE(picker.isModal());
    EXPECT_EQ(picker.windowModality(), Qt::WindowModal);
    EXPECT_EQ(picker.width(), 520);
    EXPECT_GE(picker.height(), 460);
    const QStringList texts = labels(picker);
    for (const char* text : {"Choose what to do", "Convert to", "Tools", "PNG", "WEBP", "Compress", "Crop",
                             "Read QR Codes", "Results are saved beside the originals."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(picker.findChild<ElidedLabel*>(QStringLiteral("pickerTitle"))->fullText(), "Holiday.jpg");
    // The tiles run from the conversions to the tools, so the first and the last one together show
    // that both groups are there and in that order.
    EXPECT_EQ(picker.tiles().front()->accessibleName(), "Convert to PNG");
    EXPECT_EQ(picker.tiles().back()->accessibleName(), "Read QR Codes");
    EXPECT_EQ(picker.cancelButton().text(), "Cancel");
    test::saveScreenshot(*fixture.controller().window(), "action-picker-one-jpeg-window");
    test::saveScreenshot(picker, "action-picker-one-jpeg");
}

TEST_F(PickerTest, MixedFormatsShowToolsOnlyAndAnUnknownFileNothingToDo) {
    // Three image formats share tools but no conversion.
    ActionPickerDialog& mixed = present({FileUrl("/f/a.jpg"), FileUrl("/f/b.png"), FileUrl("/f/c.webp")});
    EXPECT_EQ(mixed.findChild<ElidedLabel*>(QStringLiteral("pickerTitle"))->fullText(), "3 files");
    EXPECT_FALSE(labels(mixed).contains("Convert to"));
    EXPECT_TRUE(labels(mixed).contains("Tools"));
    // The expected tools come from WheelAction instead of a written list, so the test follows
    // changes to the tools. The check for an empty list keeps two empty lists from passing as
    // equal.
    const auto tools = WheelAction::toolActions({FileFormat::jpg, FileFormat::png, FileFormat::webp});
    ASSERT_FALSE(tools.empty());
    // This has to stop the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(mixed.tiles().size(), tools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) EXPECT_EQ(mixed.tiles()[i]->accessibleName(), tools[i].title());
    test::saveScreenshot(mixed, "action-picker-mixed");

    // Formats with no tool in common, and an unknown file among known ones,
    // leave nothing to do.
    const std::vector<std::vector<FileUrl>> nothingCases = {
        {FileUrl("/f/a.png"), FileUrl("/f/b.pdf"), FileUrl("/f/c.mp3")},
        {FileUrl("/f/a.png"), FileUrl("/f/notes.xyz")},
    };
    for (const auto& files : nothingCases) {
        ActionPickerDialog& nothing = present(files);
        // Names the selection in any failure below, as both cases run through the same checks.
        SCOPED_TRACE(nothing.findChild<ElidedLabel*>(QStringLiteral("pickerTitle"))->fullText().toStdString());
        EXPECT_TRUE(nothing.tiles().empty());
        const auto* empty = nothing.findChild<EmptyStateWidget*>();
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->title(), "Nothing to Do Here");
        EXPECT_EQ(empty->description(),
                  "Tamarindle can’t work with this selection. Choose images, documents, audio, video or archives — "
                  "and for conversions, files of the same type.");
        EXPECT_TRUE(labels(nothing).contains("Results are saved beside the originals."));
        test::saveScreenshot(nothing, "action-picker-nothing-to-do");
    }
}

TEST_F(PickerTest, SixToolTilesKeepTheWidthOfAQuarterRow) {
    // An MP3 has six tools, after its four conversions.
    const FileUrl song("/music/song.mp3");
    ASSERT_EQ(WheelAction::toolActions({FileFormat::mp3}).size(), 6u);
    ActionPickerDialog& picker = present({song});
    // Lets pending layout work run, so that the sizes and positions read below are the final ones.
    QApplication::processEvents();
    // The tools come last among the tiles, so the last six are exactly the tools counted above.
    const std::vector<TileButton*> tools(picker.tiles().end() - 6, picker.tiles().end());
    // The row is shared out to whole pixels.
    for (const TileButton* tile : tools) EXPECT_NEAR(tile->width(), tools.front()->width(), 1);
    // Four tiles fit in a row, so the fifth and sixth wrap. They must line up under the first and
    // second and keep their widths, not stretch to fill the shorter row.
    EXPECT_EQ(tools[4]->x(), tools[0]->x());
    EXPECT_EQ(tools[5]->x(), tools[1]->x());
    EXPECT_EQ(tools[4]->width(), tools[0]->width());
    EXPECT_EQ(tools[5]->width(), tools[1]->width());
    EXPECT_GT(tools[4]->y(), tools[0]->y());
    // Four tiles and three gaps of 10 fill the row.
    int widths = 0;
    for (std::size_t i = 0; i < 4; ++i) widths += tools[i]->width();
    // QRect::right() is the last pixel inside, one less than x plus width, hence the + 1. With
    // tiles 100 wide the left side is 400 + 30 = 430; the fourth tile starts 330 after the first
    // and ends at 429, which gives 430 as well.
    EXPECT_EQ(widths + 30, tools[3]->geometry().right() - tools[0]->x() + 1);
    test::saveScreenshot(picker, "action-picker-one-mp3");
}

TEST_F(PickerTest, EscapeAndTheWindowManagersCloseDismissReturnNever) {
    ActionPickerDialog* picker = &present({FileUrl("/f/a.png")});
    // The key goes to the dialog itself and not to a tile, so it must neither close the picker nor
    // choose anything.
    QTest::keyClick(picker, Qt::Key_Return);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_TRUE(model().pickerSelection());
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_EQ(model().pickerSelection(), std::nullopt);
    // Dismissing must clear the selection without performing an action, so both are checked after
    // each way out.
    EXPECT_TRUE(fixture.performed.empty());

    picker = &present({FileUrl("/f/a.png")});
    // close() sends the same close event that the window manager's button leads to.
    picker->close();
    EXPECT_EQ(model().pickerSelection(), std::nullopt);
    EXPECT_TRUE(fixture.performed.empty());
}

TEST_F(PickerTest, TabGoesThroughTheTilesInRowOrderAndSpaceOrReturnChooses) {
    const FileUrl file("/f/a.png");
    // Qt tells the main Return key and the keypad's Enter apart, so each needs its own round.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        // The fixture lives through all rounds, so the last round's action has to go for the count
        // of 1 below to hold.
        fixture.performed.clear();
        ActionPickerDialog& picker = present({file});
        const auto& tiles = picker.tiles();
        ASSERT_GE(tiles.size(), 6u);
        // Focus arrives only once the window has been activated, which takes the event loop. A Tab
        // sent earlier would start from the wrong widget.
        ASSERT_TRUE(waitUntil([&] { return tiles[0]->hasFocus(); }));
        for (std::size_t i = 1; i < 6; ++i) {
            // The key goes to whichever widget has the focus, so each step depends on the one
            // before, as it does for a user.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_TRUE(tiles[i]->hasFocus()) << i;
        }
        QTest::keyClick(QApplication::focusWidget(), key);
        ASSERT_EQ(fixture.performed.size(), 1u);
        EXPECT_EQ(fixture.performed[0].files, std::vector<FileUrl>{file});
        // Five Tabs from tile 0 end on tile 5. Conversions come before tools, so that tile is the
        // conversion with the same index.
        EXPECT_EQ(fixture.performed[0].action, WheelAction::conversionActions({FileFormat::png})[5]);
        EXPECT_EQ(model().pickerSelection(), std::nullopt);
        // The next round must start without this picker, or its wait could be met by the old one.
        EXPECT_TRUE(waitUntil([&] { return !fixture.controller().window()->picker(); }));
    }
}

TEST_F(PickerTest, TheSheetGrowsWithItsTilesSoThatNothingScrolls) {
    const std::vector<std::vector<FileUrl>> cases = {
        {FileUrl("/f/photo.jpg")},
        {FileUrl("/f/song.mp3")},
        {FileUrl("/f/clip.mp4")},
        {FileUrl("/f/a.jpg"), FileUrl("/f/b.png")},
    };
    for (const auto& files : cases) {
        ActionPickerDialog& picker = present(files);
        SCOPED_TRACE(picker.windowTitle().toStdString());
        QApplication::processEvents();
        EXPECT_EQ(picker.width(), 520);
        EXPECT_GE(picker.height(), 460);
        const auto* scroll = picker.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // The sheet may grow in height above its minimum of 460 but keeps its width, so a visible
        // scroll bar would mean that it stopped growing too early.
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        const QWidget* last = picker.tiles().back();
        // Maps the lower edge of the last tile into the scroll area's viewport. A value above the
        // viewport's height would mean the tile is cut off, even with the scroll bar hidden.
        EXPECT_LE(last->mapTo(scroll->viewport(), last->rect().bottomLeft()).y(), scroll->viewport()->height());
        if (files.front().fileName() == "photo.jpg") test::saveScreenshot(picker, "action-picker-fitted");
    }
}

TEST_F(PickerTest, FilesThatAreNotThereAreNamed) {
    // Some missing: the others go on, the missing are named above them.
    ActionPickerDialog& some = present({FileUrl("/f/a.png")}, {FileUrl("/f/gone.jpg"), FileUrl("/f/lost.pdf")});
    EXPECT_EQ(some.findChild<ElidedLabel*>(QStringLiteral("pickerTitle"))->fullText(), "a.png");
    EXPECT_FALSE(some.tiles().empty());
    EXPECT_TRUE(labels(some).contains("2 files aren’t there, so they were left out: gone.jpg, lost.pdf."))
        << labels(some).join('|').toStdString();
    test::saveScreenshot(some, "action-picker-some-missing");
    // Choosing still works with files left out, and the action gets only the file that is there.
    some.tiles().front()->click();
    ASSERT_EQ(fixture.performed.size(), 1u);
    EXPECT_EQ(fixture.performed[0].files, std::vector<FileUrl>{FileUrl("/f/a.png")});

    // All missing: no tiles, only why.
    ActionPickerDialog& one = present({}, {FileUrl("/home/user/gone.jpg")});
    // With no file left to name, the title falls back to the missing ones: the name of a single
    // one, or the count as in the case of two below.
    EXPECT_EQ(one.findChild<ElidedLabel*>(QStringLiteral("pickerTitle"))->fullText(), "gone.jpg");
    EXPECT_TRUE(one.tiles().empty());
    const auto* empty = one.findChild<EmptyStateWidget*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title(), "File Not Found");
    EXPECT_EQ(empty->description(),
              "There is no file at “/home/user/gone.jpg”. It may have been moved, renamed or deleted.");
    test::saveScreenshot(one, "action-picker-file-not-found");
    QTest::keyClick(&one, Qt::Key_Escape);

    // Two missing files change the wording to the plural and list bare names, where the single one
    // was given with its full path.
    ActionPickerDialog& several = present({}, {FileUrl("/f/gone.jpg"), FileUrl("/f/lost.pdf")});
    EXPECT_EQ(several.findChild<ElidedLabel*>(QStringLiteral("pickerTitle"))->fullText(), "2 files");
    ASSERT_NE(several.findChild<EmptyStateWidget*>(), nullptr);
    EXPECT_EQ(several.findChild<EmptyStateWidget*>()->title(), "Files Not Found");
    EXPECT_EQ(several.findChild<EmptyStateWidget*>()->description(),
              "None of these 2 files is there: gone.jpg, lost.pdf. They may have been moved, renamed or deleted.");
}

TEST_F(PickerTest, FilesArrivingMeanwhileReplaceThePicker) {
    ActionPickerDialog* first = &present({FileUrl("/f/a.png")});
    // A QPointer turns null when its object is deleted, so the check below holds whether the old
    // dialog is already gone or merely hidden.
    QPointer<ActionPickerDialog> replaced = first;
    ActionPickerDialog& second = present({FileUrl("/f/b.pdf"), FileUrl("/f/c.pdf")});
    // Only the addresses are compared here; the first picker may no longer exist and mustn't be
    // used.
    EXPECT_NE(&second, first);
    EXPECT_TRUE(!replaced || !replaced->isVisible());
    // The replaced picker's closing left the new request alone.
    ASSERT_TRUE(model().pickerSelection());
    // The selection's id ties a picker to its request. Were the old picker's closing to clear
    // whatever selection is current, this one would be lost.
    EXPECT_EQ(model().pickerSelection()->id, second.selectionId());
    EXPECT_TRUE(second.isVisible());
    QTest::keyClick(&second, Qt::Key_Escape);
    EXPECT_EQ(model().pickerSelection(), std::nullopt);
}

TEST_F(PickerTest, ALongNameIsShortenedInTheMiddle) {
    const std::string name = "A very long holiday photo name that goes on and on and on and on forever.jpg";
    ActionPickerDialog& picker = present({FileUrl("/f/" + name)});
    const auto* title = picker.findChild<ElidedLabel*>(QStringLiteral("pickerTitle"));
    const QString shown = title->shownText();
    // The name is plain ASCII, so its length in bytes equals its length in characters and the two
    // sizes can be compared.
    EXPECT_LT(shown.size(), static_cast<qsizetype>(name.size()));
    EXPECT_TRUE(shown.startsWith("A very long")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("forever.jpg")) << shown.toStdString();
    // The ellipsis stands in for the part cut out, while the start and the extension stay readable
    // at either end.
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
}

TEST_F(PickerTest, ToolsThatNeedOptionsOpenTheirEditorAndOthersQueueAJob) {
    // Declared before the delegate because it supplies the delegate's services, and so it also
    // outlives it.
    test::DelegateFixture delegateServices;
    AppDelegate delegate(delegateServices.services());
    // Replaces what the fixture does with a chosen action, so that the choices below reach the
    // delegate's editors and job list.
    fixture.perform = &MainWindowController::performWithDelegate;
    const FileUrl photo = delegateServices.jobs.file("photo.png");
    const JobCenter& jobs = *delegateServices.jobs.center;

    const auto choose = [&](const QString& title) {
        ActionPickerDialog& picker = present({photo});
        for (TileButton* tile : picker.tiles())
            if (tile->accessibleName() == title) tile->click();
        // Also catches a title that no tile has: nothing would be clicked then, and the selection
        // would still be there.
        EXPECT_EQ(model().pickerSelection(), std::nullopt) << title.toStdString();
    };
    choose(QStringLiteral("Crop Image"));
    EXPECT_EQ(delegateServices.events, test::Events{"editor: cropImage photo.png"});
    // Cropping needs input from the user first, so opening the editor must not queue anything yet.
    EXPECT_TRUE(jobs.jobs().empty());

    choose(QStringLiteral("Convert to JPG"));
    ASSERT_EQ(jobs.jobs().size(), 1u);
    EXPECT_EQ(jobs.jobs().front()->action(), WheelAction::convert(FileFormat::jpg));
    EXPECT_EQ(jobs.jobs().front()->sources(), std::vector<FileUrl>{photo});
    EXPECT_TRUE(jobs.jobs().front()->isActive());
}

}  // namespace
}  // namespace tamarindle
