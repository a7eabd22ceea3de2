// The QR results windows of real read-QR-codes jobs and the tray's job rows
// under a real X server: the clipboard is read back by another program.
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>
#include <gtest/gtest.h>

#include "app/jobs/MainWindowPort.h"
#include "app/jobs/WorkerEngineBridge.h"
#include "app/mainwindow/ElidedLabel.h"
#include "app/mainwindow/JobMenuRow.h"
#include "app/mainwindow/QrResultsDialog.h"
#include "app/mainwindow/WrappingTextView.h"
#include "tests/BuildPaths.h"
#include "tests/app/jobs/FakeEngineBridge.h"
#include "tests/support/QrCodes.h"
#include "tests/support/Screenshot.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::waitUntil;

const fs::path kHelpers = TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers";

// What another program reads from the clipboard; the window serves it
// meanwhile.
QString clipboardAsReadByXclip() {
    // Waiting through the event loop matters here: this process owns the clipboard, and a blocking
    // wait would keep it from answering xclip.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    EXPECT_TRUE(waitUntil([&] { return xclip.state() == QProcess::NotRunning; }));
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// The first button with exactly this text, or null when the dialog has none.
QPushButton* buttonNamed(const QrResultsDialog& dialog, const QString& text) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

TEST(QrResultsX11, RealJobsOpenOneWindowEachAndCopyExactly) {
    test::JobCenterFixture center(std::make_shared<WorkerEngineBridge>(kHelpers));
    center.make();
    // Both the file name and the code's content look like markup, so a label or text view that
    // rendered them as rich text would fail the comparisons below.
    const fs::path link = test::makeQrCode(center.folder / "a <b>.png", "https://example.com/?q=<b>bold</b>");
    const fs::path word = test::makeQrCode(center.folder / "word.png", "plain words");
    // The flags put the picture on the second of two pages, which the card's title must then name.
    test::makePdfWithPicture(center.folder / "codes.pdf", test::makeQrCode(center.folder / "p.png", "on page two"),
                             {false, true});
    test::mustRun("convert -size 120x120 xc:white " + test::quoted(center.folder / "blank.png"));
    const WheelAction read = WheelAction::tool(ToolKind::readQRCode);
    const auto found = center.center->submit(
        {FileUrl(center.folder / "codes.pdf"), FileUrl(link), FileUrl(word)}, read);
    // A job that finds no code at all, for the empty form of the window.
    const auto none = center.center->submit({FileUrl(center.folder / "blank.png")}, read);
    ASSERT_TRUE(test::JobCenterFixture::waitForEnd(found));
    ASSERT_TRUE(test::JobCenterFixture::waitForEnd(none));
    ASSERT_EQ(found->qr().size(), 3U);

    // Showing results goes through this opener, so the calls below reach the real dialog without
    // the rest of the program.
    QRResultsWindow::setOpener([](const std::shared_ptr<Job>& job, QRResultsWindow::Request request) {
        QrResultsDialog::showFor(job, nullptr, request);
    });
    QRResultsWindow::show(found);
    QRResultsWindow::show(none);
    // Asked for a second time, the first job must reuse its window: three calls leave two windows
    // open.
    QRResultsWindow::show(found);
    QrResultsDialog* dialog = QrResultsDialog::of(*found);
    QrResultsDialog* empty = QrResultsDialog::of(*none);
    ASSERT_TRUE(dialog && empty && dialog != empty);
    int open = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<QrResultsDialog*>(window) && window->isVisible()) ++open;
    EXPECT_EQ(open, 2);
    // The window manager may hand the focus over a moment later.
    ASSERT_TRUE(waitUntil([&] {
        // The request is repeated on each poll, as a single one may be passed over while the
        // windows are still being placed.
        dialog->activateWindow();
        return dialog->isActiveWindow();
    }));

    QStringList titles;
    for (const ElidedLabel* title : dialog->findChildren<ElidedLabel*>(QStringLiteral("cardTitle")))
        titles << title->fullText();
    // Cards follow the order in which the files were submitted.
    EXPECT_EQ(titles, (QStringList{"codes.pdf · Page 2", "a <b>.png", "word.png"}));
    QStringList texts;
    for (const WrappingTextView* text : dialog->findChildren<WrappingTextView*>()) texts << text->toPlainText();
    EXPECT_EQ(texts, (QStringList{"on page two", "https://example.com/?q=<b>bold</b>", "plain words"}));
    test::saveScreenshot(*dialog, QStringLiteral("qr-results-real-jobs"));

    // Index 1 is the second result, the link.
    dialog->copyButton(found->qr()[1].id)->click();
    EXPECT_EQ(clipboardAsReadByXclip(), "https://example.com/?q=<b>bold</b>");
    // Return copies every text in card order, with a blank line between them.
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_EQ(clipboardAsReadByXclip(), "on page two\n\nhttps://example.com/?q=<b>bold</b>\n\nplain words");

    // Nothing found: Return does nothing, and Escape closes.
    ASSERT_TRUE(waitUntil([&] {
        empty->activateWindow();
        return empty->isActiveWindow();
    }));
    QTest::keyClick(empty, Qt::Key_Return);
    // The earlier text is still there, so Return on the empty window wrote nothing, not even an
    // empty string.
    EXPECT_EQ(clipboardAsReadByXclip(), "on page two\n\nhttps://example.com/?q=<b>bold</b>\n\nplain words");
    EXPECT_FALSE(buttonNamed(*empty, QStringLiteral("Copy All"))->isEnabled());
    // Becomes null once the dialog is deleted, which shows that Escape destroys the window instead
    // of hiding it. The plain pointer must not be used after that.
    QPointer<QrResultsDialog> closing(empty);
    QTest::keyClick(empty, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return closing.isNull(); }));
    delete dialog;
    // The opener outlives this test unless it is taken back.
    QRResultsWindow::setOpener(nullptr);
}

TEST(JobMenuRowX11, RowsInAPoppedUpMenuFollowProgressAndCancel) {
    // With 1 given here, the second job stays queued while the first runs, so both kinds of row
    // can be seen together.
    test::LatchedJobCenter center(1);
    const auto running = center.center->submit({center.file("first.png")}, WheelAction::convert(FileFormat::jpg));
    const auto queued = center.center->submit({center.file("second.png")}, WheelAction::tool(ToolKind::compress));
    ASSERT_TRUE(waitUntil([&] { return center.engine->started() == 1; }));

    QMenu menu;
    std::vector<JobMenuRow*> rows;
    for (const auto& job : {running, queued}) {
        auto* action = new QWidgetAction(&menu);
        auto* row = new JobMenuRow(job, *center.center);
        // The action takes ownership of the row, and the menu owns the action, so the rows go when
        // the menu does.
        action->setDefaultWidget(row);
        menu.addAction(action);
        rows.push_back(row);
    }
    // Unlike exec, popup returns at once and the test can go on while the menu is open.
    menu.popup(QPoint(40, 40));
    ASSERT_TRUE(waitUntil([&] { return rows[1]->isVisible(); }));
    center.engine->call(0).progress(0.5);
    const auto* bar = rows[0]->findChild<QProgressBar*>();
    // The bar counts in thousandths: a progress of 0.5 is 500, and the finished job below reaches
    // 1000.
    ASSERT_TRUE(waitUntil([&] { return bar->value() == 500; }));
    // Qt draws a progress bar whose minimum and maximum are both 0 as busy, without a percentage.
    EXPECT_EQ(rows[1]->findChild<QProgressBar*>()->maximum(), 0) << "indeterminate while queued";
    test::saveScreenshot(menu, QStringLiteral("job-menu-rows"));

    // The click must cancel only this row's job and leave the menu open, as choosing an ordinary
    // menu entry would not.
    rows[1]->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return queued->state() == Job::State::cancelled; }));
    EXPECT_TRUE(menu.isVisible());
    // The other job is still running in the fake engine and ends only when told to.
    center.engine->finish(0, ToolResult{{center.file("first.jpg")}, {}, {}, {}});
    ASSERT_TRUE(waitUntil([&] { return !running->isActive(); }));
    EXPECT_EQ(bar->value(), 1000);
    test::saveScreenshot(menu, QStringLiteral("job-menu-rows-ended"));
    menu.close();
}

}  // namespace
}  // namespace tamarindle
