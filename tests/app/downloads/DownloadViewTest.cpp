/*
 * Drives the real download window with clicks and keys and compares what it shows with its model
 * and with the job center. The fixture builds the window's controller over a fake engine that
 * holds each download until the test finishes or cancels it, so the form can be examined while a
 * job is queued, running or ended. A test shows the window first, acts on the view, waits where
 * the engine or the layout answers later, and ends its jobs before the fixture goes. Screenshots
 * are saved along the way, and the last test checks the folder path's two-line text alone.
 */
#include "app/downloads/DownloadView.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/downloads/DownloadWindow.h"
#include "app/jobs/Job.h"
#include "app/mainwindow/JobActivityRow.h"
#include "app/mainwindow/JobRowFactory.h"
#include "app/shell/WindowFrameAutosave.h"
#include "app/shell/WindowPresence.h"
#include "platform/desktop/KeyValueStore.h"
#include "tests/app/jobs/FakeEngineBridge.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::LatchedJobCenter;
using test::waitUntil;

constexpr const char* kYouTube = "https://youtu.be/dQw4w9WgXcQ";

// The texts a job's row shows, whichever row the activity views make.
QStringList rowTexts(const QWidget* row) {
    // The search goes through all levels below the row but leaves out the row itself, so a row
    // that is a bare label has to be searched from its parent. No row gives an empty list.
    QStringList texts;
    if (row)
        for (const QLabel* label : row->findChildren<QLabel*>()) texts << label->text();
    return texts;
}

// The window as the program makes it, over a job center whose engine waits
// for the test, a store in memory and a folder dialog that answers for the
// user.
struct WindowFixture : ::testing::Test {
    WindowFixture() {
        fs::create_directories(downloads);
        // Made in the constructor's body, when the store, the center and the other members it
        // refers to are ready.
        controller = std::make_unique<StandardDownloadWindowController>(StandardDownloadWindowController::Services{
            .store = *store,
            .jobs = *center.center,
            .presence = presence,
            .view = {.chooseFolder =
                         [this](QWidget*, const QString& title, const FileUrl& start) {
                             // Records each question and answers at once with `chosen`; an empty
                             // optional plays a dialog the user cancelled.
                             dialogs.push_back({title, start});
                             return chosen;
                         },
                     .showActivity = [this] { ++activityShown; }},
            .downloadsFolder = [this] { return downloads; },
        });
    }

    // Waits until the window is on screen, because visibility and focus can be read only then. A
    // second call shows the same window again, with or without a request.
    DownloadWindow& show(std::optional<DownloadRequest> request = std::nullopt) {
        controller->show(std::move(request));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        return *controller->window();
    }
    DownloadView& view() { return controller->window()->view(); }
    DownloadModel& model() { return controller->model(); }

    // The button row and the enabled form, as one line.
    std::string state() {
        // Visibility counts the parents too, so the line is right only while the window is shown.
        // A blank form reads "form | Download MP3 (off)", one with an active job "inert | Cancel
        // Download".
        DownloadView& v = view();
        std::string text = v.linkField().isEnabled() ? "form" : "inert";
        if (v.cancelButton().isVisible()) text += " | Cancel Download";
        if (v.downloadButton().isVisible())
            text += " | " + v.downloadButton().text().toStdString() + (v.downloadButton().isEnabled() ? "" : " (off)");
        if (v.errorText().isVisible()) text += " | error: " + v.errorText().text().toStdString();
        return text;
    }

    // The window as it shows once its layout has caught up.
    void snap(const QString& name) {
        // Lets the pending events run, layout requests among them, before the picture is taken.
        QTest::qWait(0);
        test::saveScreenshot(*controller->window(), name);
    }

    test::TempDir home;
    fs::path downloads = home / "Downloads";
    LatchedJobCenter center;
    std::shared_ptr<MemoryKeyValueStore> store = std::make_shared<MemoryKeyValueStore>();
    // Built from the center's preferences, so it has to stay declared after the center.
    WindowPresence presence{center.preferences};
    std::vector<std::pair<QString, FileUrl>> dialogs;
    std::optional<FileUrl> chosen;
    int activityShown = 0;
    // Declared last and so destroyed first, before the services it was given by reference.
    std::unique_ptr<StandardDownloadWindowController> controller;
};

// Closing only hides the window: the same window comes back with its link and its job, and the job
// keeps running meanwhile.
TEST_F(WindowFixture, TheWindowIsMadeOnceAndOutlivesItsJob) {
    DownloadWindow& window = show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Download from Link"));
    EXPECT_EQ(window.size(), QSize(560, 520));
    EXPECT_EQ(window.minimumSize(), QSize(500, 500));
    EXPECT_EQ(window.frameAutosave().key(), "window.DownloadWindow");
    EXPECT_EQ(presence.trackedWindows(), std::vector<QWidget*>{&window});
    EXPECT_EQ(QApplication::focusWidget(), &view().linkField());

    QTest::keyClicks(&view().linkField(), kYouTube);
    view().downloadButton().click();
    const auto job = model().job();
    ASSERT_TRUE(job);
    // The job has to be running before the window closes, or the check after closing would compare
    // a queued one.
    ASSERT_TRUE(waitUntil([&] { return center.engine->started() == 1; }));

    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(store->data("window.DownloadWindow")) << "the frame is kept when the window closes";
    EXPECT_EQ(job->state(), Job::State::running) << "closing never stops the job";

    // Comparing addresses shows that the second call brought back the window and did not make
    // another.
    EXPECT_EQ(&show(), &window);
    EXPECT_EQ(view().linkField().text(), kYouTube);
    EXPECT_EQ(model().job(), job);
    EXPECT_EQ(state(), "inert | Cancel Download");
    // The engine holds the download until told, so the job is let go here before the fixture is
    // destroyed.
    center.engine->finishDownload(0, FileUrl(home.write("Song.mp3", "")));
    ASSERT_TRUE(LatchedJobCenter::waitForEnd(job));
}

TEST_F(WindowFixture, AFrameSavedEarlierGivesTheSizeAndTheWindowIsCentred) {
    {
        // Stands for the window of an earlier run: it saves a frame of 620 by 560 at (5, 5). The
        // size has to come back and the position has to be ignored.
        QWidget earlier;
        earlier.resize(620, 560);
        earlier.move(5, 5);
        WindowFrameAutosave(earlier, *store, QStringLiteral("DownloadWindow")).save();
    }
    DownloadWindow& window = show();
    EXPECT_EQ(window.size(), QSize(620, 560));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred by its size; the frame it gets when shown is not known before.
    QRect centred(QPoint(), window.size());
    // The expected place is computed from the size without the window's frame and then compared
    // with the corner of the framed window.
    centred.moveCenter(screen.center());
    EXPECT_EQ(window.frameGeometry().topLeft(), centred.topLeft());
}

TEST_F(WindowFixture, ShowingWithARequestFillsTheFormUnlessItsJobIsActive) {
    show();
    model().setLink(QStringLiteral("typed"));
    const DownloadRequest request{DownloadLink::parsing("https://www.x.com/u/status/1#m"), DownloadFormat::mp4,
                                  FileUrl(home / "Videos")};
    // The request's folder does not exist yet; it is shown all the same, because the folder is
    // checked only at a start.
    show(request);
    EXPECT_EQ(view().linkField().text(), QStringLiteral("https://x.com/u/status/1"));
    EXPECT_EQ(view().downloadButton().text(), QStringLiteral("Download MP4"));
    EXPECT_EQ(view().folderName().text(), QStringLiteral("Videos"));
    EXPECT_EQ(view().linkStatus().text(), QStringLiteral("X video"));

    // A start makes no folder but Downloads, so this one has to exist before the click.
    fs::create_directories(home / "Videos");
    view().downloadButton().click();
    ASSERT_TRUE(model().job() && model().job()->isActive());
    // Differs from the form in link, format and folder, so anything taken from it would show.
    show(DownloadRequest{DownloadLink::parsing(kYouTube), DownloadFormat::mp3, FileUrl(downloads)});
    EXPECT_EQ(view().linkField().text(), QStringLiteral("https://x.com/u/status/1")) << "ignored while active";
    EXPECT_EQ(model().format(), DownloadFormat::mp4);
    model().cancelDownload();
    ASSERT_TRUE(LatchedJobCenter::waitForEnd(model().job()));
}

// Walks one window through its states in turn, each step starting from what the last one left:
// blank, links typed, refused, edited, running, finished, started again and failed.
TEST_F(WindowFixture, EachStateOfTheForm) {
    show();
    DownloadView& v = view();
    EXPECT_EQ(state(), "form | Download MP3 (off)");
    EXPECT_EQ(v.linkStatus().text(), QStringLiteral("Paste a direct video, Short, Reel or post link."));
    EXPECT_FALSE(v.jobRow());
    snap(QStringLiteral("download-blank"));

    const struct {
        const char* link;
        const char* status;
        // Null where no picture is wanted.
        const char* screenshot;
    } links[] = {
        {kYouTube, "YouTube video", "download-link-youtube"},
        {"https://twitter.com/jack/status/20", "X video", nullptr},
        {"https://www.tiktok.com/@scout2015/video/6718335390845095173", "TikTok video", nullptr},
        {"https://instagram.com/reel/Cabc_12-3", "Instagram video", nullptr},
        {"https://vimeo.com/76979871", "Paste a direct video, Short, Reel or post link.", "download-link-unparsable"},
        {"   ", "Paste a direct video, Short, Reel or post link.", nullptr},
    };
    for (const auto& c : links) {
        model().setLink(c.link);
        EXPECT_EQ(v.linkStatus().text(), c.status) << c.link;
        EXPECT_EQ(v.linkField().text(), c.link);
        // The button asks only for text that is not blank. An unsupported link leaves it enabled,
        // so that a click can explain what is wrong.
        EXPECT_EQ(v.downloadButton().isEnabled(), !QString(c.link).trimmed().isEmpty()) << c.link;
        if (c.screenshot) snap(c.screenshot);
    }

    model().setLink(QStringLiteral("https://vimeo.com/76979871"));
    v.downloadButton().click();
    EXPECT_EQ(state(), "form | Download MP3 | error: Paste a video link from YouTube, X, TikTok or Instagram.");
    snap(QStringLiteral("download-error"));
    // A real key press, since the message has to go when the user edits the field.
    QTest::keyClick(&v.linkField(), Qt::Key_Backspace);
    EXPECT_EQ(state(), "form | Download MP3") << "an edit clears the message";

    model().setLink(kYouTube);
    // Button 1 is MP4 and button 0 is MP3, as the button row shows after the job has ended.
    v.formatPicker().button(1)->click();
    v.downloadButton().click();
    const auto job = model().job();
    // The click only queues the job; the engine's call 0, used below, exists once it has started.
    ASSERT_TRUE(waitUntil([&] { return center.engine->started() == 1; }));
    EXPECT_EQ(state(), "inert | Cancel Download");
    // While the job is active the whole form is locked but for the way to the activity view and
    // the Cancel button.
    EXPECT_FALSE(v.pasteButton().isEnabled() || v.chooseButton().isEnabled() ||
                 v.formatPicker().button(0)->isEnabled());
    EXPECT_TRUE(v.activityButton().isEnabled());
    QWidget* row = v.jobRow();
    ASSERT_TRUE(row);
    EXPECT_TRUE(rowTexts(row).contains(QStringLiteral("Download MP4"))) << rowTexts(row).join('|').toStdString();
    EXPECT_TRUE(rowTexts(row).contains(QStringLiteral("Connecting to YouTube…")));
    center.engine->call(0).progress(0.3);
    // Progress reaches the row later than the engine reports it, so the text is waited for. The
    // first progress turns "Connecting" into "Downloading".
    ASSERT_TRUE(waitUntil([&] { return rowTexts(row).contains(QStringLiteral("Downloading from YouTube…")); }));
    snap(QStringLiteral("download-running"));

    fs::create_directories(downloads);
    center.engine->finishDownload(0, FileUrl(home.write("Downloads/Never Gonna Give You Up.mp4", "")));
    ASSERT_TRUE(LatchedJobCenter::waitForEnd(job));
    // The form is free again as soon as the job has ended, with the format still as it was chosen.
    EXPECT_EQ(state(), "form | Download MP4");
    EXPECT_EQ(v.jobRow(), row) << "the row stays";
    EXPECT_TRUE(rowTexts(row).contains(QStringLiteral("Saved Never Gonna Give You Up.mp4")));
    snap(QStringLiteral("download-finished"));

    v.downloadButton().click();
    ASSERT_TRUE(waitUntil([&] { return center.engine->started() == 2; }));
    // The row belongs to one job: it stays when its job ends and is replaced at the next start.
    EXPECT_NE(v.jobRow(), row) << "a new start shows the new job";
    // Calls are numbered from 0 in the order they start, so the second download is call 1.
    center.engine->finishDownload(1, ConversionFailure::failed("This video is private or requires sign-in."));
    ASSERT_TRUE(LatchedJobCenter::waitForEnd(model().job()));
    // The failure is not the form's own message, so the line has no error part; that part is for
    // refused starts.
    EXPECT_EQ(state(), "form | Download MP4");
    snap(QStringLiteral("download-failed"));
}

// A message, the job's row and a failure each make the form taller: the
// window grows with it, so the footnote under the buttons is never cut off.
TEST_F(WindowFixture, TheWindowFitsItsContentInEveryState) {
    // The program's row, as tall as the user sees it.
    JobRowFactory::setFactory([this](const std::shared_ptr<Job>& job) {
        return new JobActivityRow(job, JobActivityRow::standardServices(*center.center));
    });
    DownloadWindow& window = show();
    DownloadView& v = view();
    // The visible region is clipped by the window, so a footnote that is partly cut off has a
    // lower region than its own height.
    const auto footnoteShown = [&] {
        QTest::qWait(0);
        return v.footnote().visibleRegion().boundingRect().height() == v.footnote().height();
    };
    EXPECT_TRUE(footnoteShown()) << "idle";

    model().setLink(QStringLiteral("https://vimeo.com/76979871"));
    v.downloadButton().click();
    ASSERT_TRUE(v.errorText().isVisible());
    // The window may need several rounds of events to grow, so the check is repeated until it
    // holds. The idle window above has to fit at once.
    EXPECT_TRUE(waitUntil(footnoteShown)) << "with the link’s message";

    model().setLink(kYouTube);
    v.downloadButton().click();
    ASSERT_TRUE(waitUntil([&] { return center.engine->started() == 1; }));
    EXPECT_TRUE(waitUntil(footnoteShown)) << "with the job’s row";
    // The message is long on purpose, to make the failed job's row as tall as a wrapped text
    // needs.
    center.engine->finishDownload(
        0, ConversionFailure::failed("This video is private or requires sign-in. Sign in on the site, then try "
                                     "again, or choose a public video of the same channel."));
    ASSERT_TRUE(LatchedJobCenter::waitForEnd(model().job()));
    // A refused start under the failed job: the message and the row at once.
    model().setFolder(FileUrl(home / "gone"));
    // The link is still a good one, so the start is refused for the missing folder. The failed
    // job's row stays under the new message.
    v.downloadButton().click();
    ASSERT_TRUE(v.errorText().isVisible());
    EXPECT_TRUE(waitUntil(footnoteShown)) << "with a message and a failed job";
    // The window opens 520 high and may grow with its content, but not end up lower than that.
    EXPECT_GE(window.height(), 520);
    snap(QStringLiteral("download-error-under-failed-job"));
    // The factory is set for the whole program and its function refers to this fixture, so it is
    // taken out before the fixture goes.
    JobRowFactory::setFactory(nullptr);
}

TEST_F(WindowFixture, TheJobShowsInTheActivityViewsRow) {
    std::vector<std::shared_ptr<Job>> rowsMade;
    JobRowFactory::setFactory([&](const std::shared_ptr<Job>& job) {
        rowsMade.push_back(job);
        return new QLabel(QStringLiteral("activity row"));
    });
    show();
    model().setLink(kYouTube);
    view().downloadButton().click();
    // Comparing the whole list proves two things: the row was made for the model's job, and it was
    // made once.
    EXPECT_EQ(rowsMade, std::vector<std::shared_ptr<Job>>{model().job()});
    // The row is itself the label here, so the search starts from its parent to find it; a count
    // of 1 means that no second row was added.
    EXPECT_EQ(rowTexts(view().jobRow()->parentWidget()).count(QStringLiteral("activity row")), 1);
    model().cancelDownload();
    ASSERT_TRUE(LatchedJobCenter::waitForEnd(model().job()));
    JobRowFactory::setFactory(nullptr);
}

// The link has 28 characters, so the status changes only at i = 27. One key earlier the video's id
// has 10 of its 11 characters and is not recognised.
TEST_F(WindowFixture, TheStatusLineFollowsEachKeystroke) {
    show();
    DownloadView& v = view();
    const QString link = QStringLiteral("https://youtu.be/dQw4w9WgXcQ");
    for (int i = 0; i < link.size(); ++i) {
        QTest::keyClick(&v.linkField(), link[i].toLatin1());
        EXPECT_EQ(model().link(), link.left(i + 1));
        const bool whole = i + 1 == link.size();
        EXPECT_EQ(v.linkStatus().text(), whole ? QStringLiteral("YouTube video")
                                               : QStringLiteral("Paste a direct video, Short, Reel or post link."))
            << i;
    }
}

TEST_F(WindowFixture, OneReturnInTheFieldQueuesExactlyOneJob) {
    show();
    DownloadView& v = view();
    // A blank link still starts, to show the link message.
    QTest::keyClicks(&v.linkField(), QStringLiteral("  "));
    QTest::keyClick(&v.linkField(), Qt::Key_Return);
    // The button is off for a blank link, yet Return starts all the same and brings up the
    // message. No job comes of it.
    EXPECT_EQ(state(), "form | Download MP3 (off) | error: Paste a video link from YouTube, X, TikTok or Instagram.");
    EXPECT_TRUE(center.center->jobs().empty());

    v.linkField().clear();
    QTest::keyClicks(&v.linkField(), kYouTube);
    QTest::keyClick(&v.linkField(), Qt::Key_Return);
    EXPECT_EQ(center.center->jobs().size(), 1u);
    // The keypad's Enter has to obey the same rule as Return.
    QTest::keyClick(&v.linkField(), Qt::Key_Enter);
    EXPECT_EQ(center.center->jobs().size(), 1u) << "Return does nothing while the job is active";

    // The job has to end first, because an active one would swallow the next Return.
    model().cancelDownload();
    ASSERT_TRUE(LatchedJobCenter::waitForEnd(model().job()));
    // Return elsewhere in the form acts as the Download button, once.
    v.formatPicker().button(1)->setFocus();
    // The focus is on a format button, which must not take the key for itself.
    QTest::keyClick(v.formatPicker().button(1), Qt::Key_Return);
    // The cancelled job stays in the center's list, so 2 means that this key press queued one job.
    EXPECT_EQ(center.center->jobs().size(), 2u);
    model().cancelDownload();
    ASSERT_TRUE(LatchedJobCenter::waitForEnd(model().job()));
}

TEST_F(WindowFixture, PasteTakesTheClipboardsText) {
    show();
    DownloadView& v = view();
    QClipboard& clipboard = *QGuiApplication::clipboard();
    clipboard.setText(QStringLiteral("https://vimeo.com/1"));
    v.pasteButton().click();
    EXPECT_EQ(model().link(), QStringLiteral("https://vimeo.com/1"));
    // Starts with the unsupported link, to have a message that the next pastes can keep or clear.
    v.submitFromField();
    ASSERT_TRUE(model().error());

    // Setting the link to an equal text is no change, and only a change of the link clears the
    // message.
    v.pasteButton().click();
    EXPECT_TRUE(model().error()) << "the same text changes nothing";

    clipboard.clear();
    v.pasteButton().click();
    EXPECT_EQ(model().link(), QStringLiteral("https://vimeo.com/1")) << "no text leaves the field";

    clipboard.setText(QStringLiteral(" https://youtu.be/dQw4w9WgXcQ \n"));
    v.pasteButton().click();
    // The text goes in as it was copied, with its white space; the parser ignores that, so the
    // status still names the site.
    EXPECT_EQ(model().link(), QStringLiteral(" https://youtu.be/dQw4w9WgXcQ \n"));
    EXPECT_FALSE(model().error());
    EXPECT_EQ(v.linkStatus().text(), QStringLiteral("YouTube video"));
}

TEST_F(WindowFixture, TheFolderDialogOpensAtTheFolderAndItsChoiceShowsAtOnce) {
    show();
    DownloadView& v = view();
    // Long enough that the path cannot be shown whole on one line.
    const fs::path chosenFolder = home / "A folder with a rather long name" / "and another one below it" /
                                  "and a third, so that the path needs two lines or more" / "Clips";
    fs::create_directories(chosenFolder);
    chosen = FileUrl(chosenFolder);
    v.chooseButton().click();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].first, QStringLiteral("Choose Download Folder"));
    EXPECT_EQ(dialogs[0].second, FileUrl(downloads));
    EXPECT_EQ(model().folder(), FileUrl(chosenFolder));
    EXPECT_EQ(v.folderName().text(), QStringLiteral("Clips"));
    EXPECT_EQ(v.folderName().toolTip(), QString::fromStdString(chosenFolder.native()));
    EXPECT_TRUE(v.folderPath().textInteractionFlags() & Qt::TextSelectableByMouse);
    // One separator at most means two lines at most, whatever the path's length.
    EXPECT_LE(v.folderPath().text().count(QChar::LineSeparator), 1);
    EXPECT_TRUE(store->writes().empty()) << "choosing writes nothing";
    snap(QStringLiteral("download-long-folder"));

    // From here on the dialog answers as if the user had cancelled it.
    chosen.reset();
    v.chooseButton().click();
    // The dialog opens at the folder chosen last, not at the one the window began with.
    EXPECT_EQ(dialogs.at(1).second, FileUrl(chosenFolder));
    EXPECT_EQ(model().folder(), FileUrl(chosenFolder)) << "a cancelled dialog changes nothing";

    v.activityButton().click();
    EXPECT_EQ(activityShown, 1);
}

// The width is exactly that of "/home/ana/Videos/x". A short path stays on one line, that text
// with "/home/ana" after it breaks into two whole lines, and the long path loses its middle.
TEST(TwoLineMiddleElided, KeepsTwoLinesThatFitAndCutsTheMiddle) {
    const QFontMetrics metrics(QApplication::font());
    const int width = metrics.horizontalAdvance(QStringLiteral("/home/ana/Videos/x"));
    const struct {
        QString path;
        int lines;
        bool elided;
    } cases[] = {
        {QStringLiteral("/srv"), 1, false},
        {QStringLiteral("/home/ana/Videos/x/home/ana"), 2, false},
        {QStringLiteral("/home/ana/Videos/Clips/2024/Summer/Beach/Evening/Sunset.mp4"), 2, true},
    };
    for (const auto& c : cases) {
        const QString text = twoLineMiddleElided(c.path, metrics, width);
        const QStringList lines = text.split(QChar::LineSeparator);
        EXPECT_EQ(lines.size(), c.lines) << c.path.toStdString();
        // Holds for elided text as well: the ellipsis has to fit within the line.
        for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
        EXPECT_EQ(text.contains(QChar(0x2026)), c.elided) << text.toStdString();
        if (c.elided) {
            // The cut keeps both ends, so the file's name can still be read.
            EXPECT_TRUE(text.startsWith(QStringLiteral("/home")));
            EXPECT_TRUE(text.endsWith(QStringLiteral("Sunset.mp4")));
        } else {
            // Without the line break the text has to be the path again, which shows that breaking
            // loses and adds nothing.
            EXPECT_EQ(QString(text).remove(QChar::LineSeparator), c.path);
        }
    }
}

}  // namespace
}  // namespace tamarindle
