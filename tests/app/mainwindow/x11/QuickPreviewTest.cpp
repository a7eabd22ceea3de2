/*
 * Puts a QuickPreviewWindow on screen with a QuickLookCoordinator's list of files, sends it key
 * presses and button clicks, and reads back the content, text, picture, page and index it reports.
 * Files load after present() returns, so a check that needs the result first waits until the
 * content is no longer loading. PreviewFiles makes the samples with outside programs (convert,
 * heif-enc, qpdf, zip), which must be installed. Where a window is opened, the coordinator is
 * declared before it and so outlives it. The last test needs no window and checks the text cutting
 * alone.
 */
#include "app/mainwindow/QuickPreviewWindow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/editor/EditorPlayer.h"
#include "app/mainwindow/PlainVideoPreview.h"
#include "engines/document/DocumentEngine.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/ImageTools.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using Content = QuickPreviewWindow::Content;
using test::mustRun;
using test::quoted;
using test::waitUntil;

// One file of each kind, made here.
struct PreviewFiles {
    // The order matters: photo.heic is made from picture.png, locked.pdf from pages.pdf and
    // bundle.zip from notes.txt, so each source must be written before the command that reads it.
    PreviewFiles() {
        // The 64 by 40 size is what the image checks expect back, for this file and for the HEIC
        // made from it.
        mustRun("convert -size 64x40 gradient:orange-purple " + quoted(folder / "picture.png"));
        mustRun("heif-enc -q 60 -o " + quoted(folder / "photo.heic") + " " + quoted(folder / "picture.png") +
                " >/dev/null");
        // The two form feeds split the text into three pages, the count the PDF steps rely on.
        DocumentEngine().textToPDF("First page\fSecond page\fThird page", folder / "pages.pdf");
        // The same password is set for user and owner. The user password is the one that stops the
        // file from being opened without it.
        mustRun("qpdf --encrypt secret secret 256 -- " + quoted(folder / "pages.pdf") + " " +
                quoted(folder / "locked.pdf"));
        // The tags are there to show that the text is displayed as written and not read as markup.
        folder.write("notes.txt", "Line one\nLine <b>two</b>\n");
        // The eight bytes of the PNG signature are right and what follows is no valid chunk, so
        // name and first bytes fit a picture and decoding it fails.
        folder.write("broken.png", "\x89PNG\r\n\x1a\nnot really");
        // Changing into the folder first keeps its path out of the archive's entry.
        mustRun("cd " + quoted(folder.path()) + " && zip -q bundle.zip notes.txt");
        // One second at 25 frames a second, with no sound input. The steps below play only a small
        // part of it.
        test::makeClip(folder / "clip.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v",
                                             "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    }
    FileUrl operator[](const char* name) const { return FileUrl(folder / name); }

    // Although declared last, the folder is made before the constructor's body runs, and it must
    // outlive the windows that read from it.
    test::TempDir folder;
};

// True for a message as well, so a wait on this also ends for a file that cannot be shown, and the
// test must then check which content came. After a key press it works only if the window has left
// its old content by the time keyClick returns; otherwise the wait would end at once on the
// previous file.
bool settled(const QuickPreviewWindow& window) { return window.content() != Content::loading; }

TEST(QuickPreview, ShowsEachKindAndStepsWithTheKeys) {
    const PreviewFiles files;
    QuickLookCoordinator coordinator;
    // The list is the script of this test: indexes 0 to 7, visited in order with the Right key.
    // Adding or moving a file shifts the checks that follow, up to the index of 7 expected at the
    // end.
    coordinator.show({files["picture.png"], files["photo.heic"], files["pages.pdf"], files["clip.mp4"],
                      files["notes.txt"], files["bundle.zip"], files["locked.pdf"], files["broken.png"]});
    QuickPreviewWindow window;
    window.present(coordinator);
    ASSERT_TRUE(waitUntil([&] { return window.isVisible() && settled(window); }));

    EXPECT_EQ(window.content(), Content::image);
    EXPECT_EQ(window.windowTitle(), "picture.png");
    // Fitted to the window, never enlarged past the picture itself.
    EXPECT_EQ(window.shownImage().size(), QSize(64, 40));
    test::saveScreenshot(window, QStringLiteral("quick-preview-image"));

    QTest::keyClick(&window, Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return settled(window); }));
    EXPECT_EQ(window.content(), Content::image);
    EXPECT_EQ(window.shownImage().size(), QSize(64, 40));
    test::saveScreenshot(window, QStringLiteral("quick-preview-heic"));

    QTest::keyClick(&window, Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return settled(window); }));
    EXPECT_EQ(window.content(), Content::pdfPage);
    EXPECT_EQ(window.pageCount(), 3);
    // Kept to prove later that turning the page changes the picture and not just the number.
    const QImage first = window.shownImage();
    // The buttons beside "Page n of m" turn the pages, as the keys do.
    auto* previous = window.findChild<QToolButton*>(QStringLiteral("previousPage"));
    auto* next = window.findChild<QToolButton*>(QStringLiteral("nextPage"));
    ASSERT_TRUE(previous && next);
    EXPECT_TRUE(previous->isVisible() && next->isVisible());
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("pageLabel"))->text(), "Page 1 of 3");
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_EQ(next->accessibleName(), "Next Page");
    next->click();
    // page() counts from 0 and the label from 1, so page 1 here is "Page 2 of 3".
    ASSERT_TRUE(waitUntil([&] { return window.page() == 1 && previous->isEnabled(); }));
    QTest::keyClick(&window, Qt::Key_PageDown);
    // Number, picture and button are waited for together, so the wait cannot end while the first
    // page's picture is still up.
    ASSERT_TRUE(waitUntil([&] { return window.page() == 2 && window.shownImage() != first && !next->isEnabled(); }));
    // Both ways of going on are tried on the last page. Page Down must stay in the file, unlike
    // the Right key, and click() does nothing on a disabled button.
    QTest::keyClick(&window, Qt::Key_PageDown);
    next->click();
    EXPECT_EQ(window.page(), 2) << "no page after the last";
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("pageLabel"))->text(), "Page 3 of 3");
    EXPECT_LE(window.shownImage().height(), window.height());
    test::saveScreenshot(window, QStringLiteral("quick-preview-pdf"));
    previous->click();
    ASSERT_TRUE(waitUntil([&] { return window.page() == 1; }));
    // The arrows turn the pages too, and past the first or the last page go
    // on to the neighbouring file.
    QTest::keyClick(&window, Qt::Key_Left);
    ASSERT_TRUE(waitUntil([&] { return window.page() == 0 && !previous->isEnabled(); }));
    // The title shows that Left turned the page from 1 to 0 and did not step back to photo.heic.
    EXPECT_EQ(window.windowTitle(), "pages.pdf");
    QTest::keyClick(&window, Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return window.page() == 1; }));
    QTest::keyClick(&window, Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return window.page() == 2 && !next->isEnabled(); }));
    EXPECT_EQ(window.content(), Content::pdfPage);

    // The PDF is on its last page (index 2 of 3 pages), so the same key now leaves it for
    // clip.mp4.
    QTest::keyClick(&window, Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return settled(window); }));
    // Stops the test on failure, since the player is used next. The shown text is added because a
    // message there tells why the clip did not load.
    ASSERT_EQ(window.content(), Content::media) << window.shownText().toStdString();
    // The player knows its time once the file has opened, a moment after it shows.
    ASSERT_TRUE(waitUntil([&] { return !std::isnan(window.player()->currentTime()); }));
    EXPECT_EQ(window.player()->currentTime(), 0) << "paused on the first frame";
    auto* playPause = window.findChild<QToolButton*>(QStringLiteral("playPause"));
    auto* position = window.findChild<QSlider*>(QStringLiteral("position"));
    // The name tells what a click would do, so it reads "Play" while paused. After the click it is
    // checked without a wait: the button must change at once.
    EXPECT_EQ(playPause->accessibleName(), "Play");
    playPause->click();
    EXPECT_EQ(playPause->accessibleName(), "Pause");
    // A slider above 0 shows that time really advances, not just that the button changed.
    ASSERT_TRUE(waitUntil([&] { return position->value() > 0; }));
    playPause->click();
    test::saveScreenshot(window, QStringLiteral("quick-preview-video"));

    QTest::keyClick(&window, Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return settled(window); }));
    EXPECT_EQ(window.content(), Content::text);
    EXPECT_EQ(window.shownText(), "Line one\nLine <b>two</b>\n");
    test::saveScreenshot(window, QStringLiteral("quick-preview-text"));

    QTest::keyClick(&window, Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return settled(window); }));
    EXPECT_EQ(window.content(), Content::other);
    EXPECT_EQ(window.shownText(), "bundle.zip");
    EXPECT_NE(window.findChild<QPushButton*>(QStringLiteral("open")), nullptr);
    test::saveScreenshot(window, QStringLiteral("quick-preview-other"));

    QTest::keyClick(&window, Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return settled(window); }));
    EXPECT_EQ(window.content(), Content::message);
    EXPECT_TRUE(window.shownText().contains(QStringLiteral("password"))) << window.shownText().toStdString();
    test::saveScreenshot(window, QStringLiteral("quick-preview-locked-pdf"));

    QTest::keyClick(&window, Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return settled(window); }));
    EXPECT_EQ(window.content(), Content::message);
    EXPECT_FALSE(window.shownText().isEmpty());
    const QString damaged = window.shownText();
    QTest::keyClick(&window, Qt::Key_Right);
    // Index 7 is the last of eight files, so Right has nowhere to go and must not wrap round to 0.
    EXPECT_EQ(window.index(), 7) << "no file after the last";
    test::saveScreenshot(window, QStringLiteral("quick-preview-damaged-image"));

    QTest::keyClick(&window, Qt::Key_Left);
    // The index changes with the key press itself, before the file has loaded, so no wait is
    // needed.
    EXPECT_EQ(window.index(), 6);
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_FALSE(window.isVisible());
    // Space only hid the window. The same window must come up again with the same coordinator
    // before Escape can be tried on it.
    window.present(coordinator);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

TEST(QuickPreview, AVideoShownFirstLoadsItsPicture) {
    // The window's first file is a video: the view of its picture has never
    // been on screen before.
    const PreviewFiles files;
    QuickLookCoordinator coordinator;
    coordinator.show({files["clip.mp4"]});
    QuickPreviewWindow window;
    window.present(coordinator);
    ASSERT_TRUE(waitUntil([&] { return settled(window); }));
    ASSERT_EQ(window.content(), Content::media) << window.shownText().toStdString();
    auto* view = window.findChild<PlainVideoPreview*>();
    ASSERT_NE(view, nullptr);
    // The test picture's colour bars, not the black of an empty view.
    EXPECT_TRUE(waitUntil([&] {
        const QImage frame = view->grabFramebuffer();
        const QColor centre = frame.pixelColor(frame.rect().center());
        // The three channels add up to between 0 and 765, and black gives 0. A grey of 41 each
        // (123) passes and 40 each (120) does not. The grab is repeated because the first frame
        // may be drawn after the content has become media.
        return centre.red() + centre.green() + centre.blue() > 120;
    }));
    test::saveScreenshot(window, QStringLiteral("quick-preview-first-video"));
}

TEST(QuickPreview, AMediaFileThatHasNotLoadedInTimeIsSaidSo) {
    // Opening a pipe waits for a writer, as a file on a drive that does not
    // answer waits.
    const test::TempDir folder;
    const fs::path stalled = folder / "stalled.mp4";
    ASSERT_EQ(mkfifo(stalled.c_str(), 0600), 0);
    QuickLookCoordinator coordinator;
    coordinator.show({FileUrl(stalled)});
    {
        QuickPreviewWindow window;
        // Set before present(), which starts the load that this limit is for.
        window.setMediaLoadTimeout(std::chrono::milliseconds(500));
        window.present(coordinator);
        ASSERT_TRUE(waitUntil([&] { return window.content() == Content::message; }));
        EXPECT_EQ(window.shownText(),
                  "“stalled.mp4” is taking too long to load. It may be on a drive that isn’t responding, or in a form "
                  "the player can’t read.");
        test::saveScreenshot(window, QStringLiteral("quick-preview-not-loaded"));
        // The writer comes and goes: the player reads nothing and lets go.
        const int writer = open(stalled.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        close(writer);
        EXPECT_TRUE(waitUntil([&] { return window.player()->state() == MpvPlayer::State::failed; }));
    }
}

TEST(QuickPreview, OpensCentredOverTheActiveWindowElseOnTheScreen) {
    const PreviewFiles files;
    QuickLookCoordinator coordinator;
    coordinator.show({files["picture.png"]});
    const auto centreOf = [](const QWidget& window) { return window.frameGeometry().center(); };
    // Adds the distances across and down: 40 and 20 pass, 40 and 21 do not. The slack leaves room
    // for the window manager's frame and placing.
    const auto near = [](QPoint a, QPoint b) { return (a - b).manhattanLength() <= 60; };

    QWidget main;
    main.setWindowTitle(QStringLiteral("Main"));
    main.resize(800, 500);
    main.move(420, 260);
    main.show();
    main.activateWindow();
    // The main window must be active before the preview is presented, since the preview takes its
    // place from the active window.
    ASSERT_TRUE(waitUntil([&] { return main.isActiveWindow(); }));
    {
        // The block ends this preview before the second half, so that it cannot be the active
        // window the next one is centred over.
        QuickPreviewWindow window;
        window.present(coordinator);
        // A sanitizer build on a busy machine can take its time to map and
        // activate a window.
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow() && near(centreOf(window), centreOf(main)); },
                              std::chrono::seconds(30)))
            << "at " << centreOf(window).x() << "," << centreOf(window).y() << ", main's centre at "
            << centreOf(main).x() << "," << centreOf(main).y() << (window.isActiveWindow() ? "" : ", not active");
    }
    // A hidden window cannot be the active one, which leaves the screen to centre on.
    main.hide();
    QuickPreviewWindow window;
    window.present(coordinator);
    const QPoint screen = window.screen()->availableGeometry().center();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible() && near(centreOf(window), screen); },
                          std::chrono::seconds(30)))
        << "at " << centreOf(window).x() << "," << centreOf(window).y() << ", the screen's centre at " << screen.x()
        << "," << screen.y();
}

TEST(QuickPreview, AnswersForAFileNoLongerShownAreDropped) {
    const PreviewFiles files;
    QuickLookCoordinator coordinator;
    coordinator.show({files["pages.pdf"], files["notes.txt"]});
    QuickPreviewWindow window;
    window.present(coordinator);
    // Stepped on before the PDF's page came back.
    window.showItem(1);
    ASSERT_TRUE(waitUntil([&] { return settled(window); }));
    // The text may settle before the PDF's page is ready. Running the event loop a little longer
    // gives that late answer the chance to arrive and wrongly replace the text.
    QTest::qWait(200);
    EXPECT_EQ(window.content(), Content::text);
}

TEST(QuickPreview, TextIsCutAtALineEndSoASplitCharacterCannotChangeTheEncoding) {
    // "é" split by the limit would make the whole text fail as UTF-8.
    std::string bytes = "caf\xc3\xa9 line\nnext \xc3";
    // The flag says the bytes were cut at the limit. Everything after the last line end goes, here
    // "next " and the first half of a character, and the rest is whole UTF-8.
    EXPECT_EQ(QuickPreviewWindow::previewText(bytes, true), QString::fromUtf8("café line\n"));
    // With no line end to go back to, the text is kept and only the half character at its end is
    // dropped.
    EXPECT_EQ(QuickPreviewWindow::previewText("no line end \xc3", true), "no line end ");
    // This text is complete, yet a lone E9 byte is not valid UTF-8, so it is read in a one-byte
    // encoding where E9 is "é".
    EXPECT_EQ(QuickPreviewWindow::previewText("caf\xe9\n", false), QString::fromUtf8("café\n"));
}

}  // namespace
}  // namespace tamarindle
