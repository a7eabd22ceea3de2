/*
 * Follows the QR results window through the life of a job: scanning, results with failures,
 * copying, closing and reopening. A job has at most one window at a time, found again through the
 * job itself, and the window updates when the job changes. The tests change the job directly and
 * read the window's widgets by object name, so no real scan takes place. The clipboard is shared
 * by the whole application, so each test puts its own text there before checking it.
 */
#include "app/mainwindow/QrResultsDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/jobs/Job.h"
#include "app/mainwindow/ElidedLabel.h"
#include "app/mainwindow/WrappingTextView.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

using test::waitUntil;

std::shared_ptr<Job> readQrJob(std::vector<const char*> sources) {
    Job::Request request{.action = WheelAction::tool(ToolKind::readQRCode)};
    for (const char* source : sources) request.sources.emplace_back(std::string("/work/codes/") + source);
    return Job::create(std::move(request));
}

// Brings a job to an end without running it. Results and failures have to be set before this call
// if the window should show them when it leaves the scanning state.
void finish(Job& job, Job::State state = Job::State::succeeded) {
    job.setState(state);
    job.setFinishedAt(std::chrono::system_clock::now());
}

struct Tracked {
    std::vector<QWidget*> windows;
    // The returned function keeps a pointer to this object, so the Tracked must outlive any use of
    // it.
    QrResultsDialog::Track track() {
        return [this](QWidget* window) { windows.push_back(window); };
    }
};

QStringList texts(const QrResultsDialog& dialog, const char* name) {
    QStringList found;
    // An elided label may display a shortened text, so its full text is read instead. Labels come
    // before text views in the list, whatever their order on screen.
    for (const QLabel* label : dialog.findChildren<QLabel*>(QString::fromLatin1(name)))
        found << (qobject_cast<const ElidedLabel*>(label) ? qobject_cast<const ElidedLabel*>(label)->fullText()
                                                           : label->text());
    for (const WrappingTextView* view : dialog.findChildren<WrappingTextView*>(QString::fromLatin1(name)))
        found << view->toPlainText();
    return found;
}

TEST(QrResultsDialog, OneWindowPerJobThatFollowsItAndCopiesExactly) {
    const auto job = readQrJob({"codes.pdf", "b <i>.png", "c.png"});
    job->setState(Job::State::running);
    Tracked tracked;
    QrResultsDialog* dialog = QrResultsDialog::showFor(job, tracked.track());
    // Asking again for the same job hands back the open window and does not report it to the
    // tracker a second time.
    EXPECT_EQ(QrResultsDialog::showFor(job, tracked.track()), dialog);
    EXPECT_EQ(tracked.windows, std::vector<QWidget*>{dialog});
    // The title names the first source and counts the rest: three sources give "and 2 more".
    EXPECT_EQ(dialog->windowTitle(), "QR Code Results — codes.pdf and 2 more");
    EXPECT_EQ(dialog->width(), 380);
    EXPECT_EQ(texts(*dialog, "scanning"), QStringList{"Scanning for QR codes…"});
    EXPECT_FALSE(dialog->copyAllButton()->isEnabled());

    // The 200 equal letters offer no natural place to break. The tags and the %1 would be altered
    // if the text were treated as rich text or as a format string anywhere on the way to the
    // screen or the clipboard.
    const std::string link = "https://example.com/" + std::string(200, 'a') + "?q=<b>bold</b>&x=%1";
    // A result without a page number gets a card title with the file name alone. The file name
    // with a tag in it must also come through unchanged.
    job->setQr({QRResult("codes.pdf", 2, link), QRResult("b <i>.png", std::nullopt, "second\twith tab")});
    job->setFailures({{Uuid::random(), "c.png", "This image could not be read.", std::nullopt}});
    finish(*job);
    EXPECT_TRUE(texts(*dialog, "scanning").isEmpty());
    EXPECT_EQ(texts(*dialog, "cardTitle"), (QStringList{"codes.pdf · Page 2", "b <i>.png"}));
    EXPECT_EQ(texts(*dialog, "qrText"), (QStringList{QString::fromStdString(link), "second\twith tab"}));
    EXPECT_EQ(texts(*dialog, "failure"), QStringList{"c.png: This image could not be read."});
    EXPECT_TRUE(dialog->copyAllButton()->isDefault());
    for (const QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button != dialog->copyAllButton()) {
            EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
        }
    // The long link wraps inside the card, all of it shown.
    const WrappingTextView* linkView = dialog->findChild<WrappingTextView*>();
    // The layout may need several passes to settle, so the final heights are polled. More than
    // four lines proves the wrapping, and the card must be tall enough for its content.
    ASSERT_TRUE(waitUntil([&] {
        const QWidget* card = linkView->parentWidget();
        return linkView->isVisible() && linkView->height() == linkView->heightForWidth(linkView->width()) &&
               linkView->height() > 4 * linkView->fontMetrics().lineSpacing() &&
               card->height() >= card->minimumSizeHint().height();
    }));
    test::saveScreenshot(*dialog, QStringLiteral("qr-results"));

    // Buttons are found by the result's id, which stays the same for the window that is opened
    // later.
    const Uuid first = job->qr()[0].id;
    QPushButton* copyFirst = dialog->copyButton(first);
    EXPECT_EQ(copyFirst->accessibleName(), "Copy QR code text from codes.pdf page 2");
    copyFirst->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QString::fromStdString(link));
    EXPECT_EQ(copyFirst->text(), "Copied");
    // Return presses Copy All, the default button. The texts are joined by a blank line, and the
    // tab survives.
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard),
              QString::fromStdString(link) + "\n\nsecond\twith tab");
    // Only the latest copy is confirmed: Copy All takes "Copied" away from the single button.
    EXPECT_EQ(copyFirst->text(), "Copy");
    EXPECT_EQ(dialog->copyAllButton()->text(), "Copied");
    test::saveScreenshot(*dialog, QStringLiteral("qr-results-copied-all"));
    // The confirmation goes back to the normal title after a while without further input.
    ASSERT_TRUE(waitUntil([&] { return dialog->copyAllButton()->text() == "Copy All"; }));

    // Escape closes; showing again builds a fresh window.
    QPointer<QrResultsDialog> closed(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return closed.isNull(); }));
    EXPECT_EQ(QrResultsDialog::of(*job), nullptr);
    QrResultsDialog* again = QrResultsDialog::showFor(job, tracked.track());
    EXPECT_EQ(tracked.windows.size(), 2U);
    EXPECT_EQ(again->copyButton(first)->text(), "Copy");
    delete again;
}

// A cancelled job and a successful one without results each get their own window. With nothing to
// copy, Copy All is disabled, so Return must neither overwrite the clipboard nor close the window.
TEST(QrResultsDialog, NothingFoundAndReturnDoesNothing) {
    const auto cancelled = readQrJob({"empty.png"});
    finish(*cancelled, Job::State::cancelled);
    const auto other = readQrJob({"other.png"});
    finish(*other);
    Tracked tracked;
    QrResultsDialog* dialog = QrResultsDialog::showFor(cancelled, tracked.track());
    QrResultsDialog* second = QrResultsDialog::showFor(other, tracked.track());
    EXPECT_NE(dialog, second);
    EXPECT_TRUE(dialog->model().noneFound);
    EXPECT_FALSE(dialog->copyAllButton()->isEnabled());
    // A known text on the clipboard makes an unwanted copy visible.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
    test::saveScreenshot(*dialog, QStringLiteral("qr-results-none-found"));
    delete dialog;
    delete second;
}

}  // namespace
}  // namespace tamarindle
