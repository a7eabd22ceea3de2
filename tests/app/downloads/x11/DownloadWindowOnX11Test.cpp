// The download window under an X server of its own, typed into with xdotool,
// over the real job center and link downloader. The downloader is the
// stand-in that makes its video with ffmpeg instead of fetching it.

#include <set>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/downloads/DownloadWindow.h"
#include "app/jobs/Job.h"
#include "app/jobs/WorkerEngineBridge.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/shell/WindowPresence.h"
#include "platform/desktop/KeyValueStore.h"
#include "tests/app/jobs/JobCenterFixture.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/FakeDownloader.h"
#include "tests/support/Screenshot.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::runToEnd;
using test::waitUntil;

// Looks only at the folder's own level, and throws if the folder is missing. A set gives the names
// a fixed order, which the directory iterator doesn't promise, so two listings compare equal
// whenever they hold the same names.
std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Processes whose command line names the path.
int processesMentioning(const std::string& path) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Process folders in /proc are named by number alone. Skipping the rest also drops "self",
        // which would count this test's own process a second time.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (test::readFile(entry.path() / "cmdline").find(path) != std::string::npos) ++count;
    }
    return count;
}

// ASSERT_EQ returns from this helper only: a failed xdotool is recorded, and the calling test runs
// on to its next check.
void xdotool(const QStringList& arguments) {
    const auto finished = runToEnd(QStringLiteral("xdotool"), arguments);
    ASSERT_EQ(finished.status, 0) << arguments.join(' ').toStdString() << ": " << finished.errors.toStdString();
}

// A click of the pointer in the middle of the widget.
void click(const QWidget& widget) {
    // xdotool counts in screen pixels, so the widget's centre is mapped from its own coordinates
    // first. --sync holds the click back until the pointer has moved.
    const QPoint centre = widget.mapToGlobal(widget.rect().center());
    xdotool({"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
}

TEST(DownloadWindowOnX11, ALinkTypedAndReturnPressedIsSavedASecondRunIsCancelledAndActivityShowsTheJobs) {
    ASSERT_TRUE(test::haveProgram("xdotool"));
    const test::FakeDownloader downloader;
    test::JobCenterFixture jobs(std::make_shared<WorkerEngineBridge>(downloader.helpers()));
    JobCenter& center = jobs.make();
    const fs::path folder = jobs.folder / "Music";
    fs::create_directories(folder);
    auto store = std::make_shared<MemoryKeyValueStore>();
    WindowPresence presence(jobs.preferences);
    StandardDownloadWindowController controller({
        .store = *store,
        .jobs = center,
        .presence = presence,
        .downloadsFolder = [&] { return folder; },
    });

    controller.show(std::nullopt);
    DownloadWindow& window = *controller.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString id = QString::number(window.winId());
    xdotool({"windowfocus", "--sync", id});
    // The X server moves the focus before Qt has handled the event. The keys go to whatever holds
    // the focus, so typing waits for the link field.
    ASSERT_TRUE(waitUntil([&] { return window.view().linkField().hasFocus(); }));
    xdotool({"type", "--delay", "2", "https://www.youtube.com/shorts/dQw4w9WgXcQ"});
    ASSERT_TRUE(waitUntil([&] { return window.view().linkStatus().text() == QStringLiteral("YouTube video"); }));
    xdotool({"key", "Return"});

    // Return arrives as an X event, so the job exists only after the event loop has handled it.
    ASSERT_TRUE(waitUntil([&] { return controller.model().job() != nullptr; }));
    const auto job = controller.model().job();
    // Waiting for the end rather than for success lets a failed job stop the wait at once, and the
    // next line then prints its status text.
    ASSERT_TRUE(waitUntil([&] { return !job->isActive(); }));
    ASSERT_EQ(job->state(), Job::State::succeeded) << job->statusText().toStdString();
    EXPECT_EQ(center.jobs().size(), 1u) << "one Return, one job";
    const fs::path saved = folder / "Tamarindle sample video.mp3";
    // Comparing the whole listing also catches a partial or extra file left beside the saved one.
    EXPECT_EQ(listing(folder), std::set<std::string>{saved.filename()});
    EXPECT_EQ(store->text("downloadDestination"), folder.native());

    // Only these fields are asked for, so the streams can be compared whole: a second stream, such
    // as a cover picture, would fail the test.
    const auto probe = runToEnd(QStringLiteral("ffprobe"),
                                {"-v", "error", "-show_entries", "stream=codec_type,codec_name:format_tags=title",
                                 "-of", "json", QString::fromStdString(saved.native())});
    ASSERT_EQ(probe.status, 0) << probe.errors.toStdString();
    const auto probed = nlohmann::json::parse(probe.output.toStdString());
    EXPECT_EQ(probed["streams"], nlohmann::json::parse(R"([{"codec_name": "mp3", "codec_type": "audio"}])"));
    EXPECT_EQ(probed["format"]["tags"]["title"], "Tamarindle sample video");

    ASSERT_TRUE(window.view().jobRow());
    QStringList rowTexts;
    for (const QLabel* label : window.view().jobRow()->findChildren<QLabel*>()) rowTexts << label->text();
    EXPECT_TRUE(rowTexts.contains(QStringLiteral("Saved Tamarindle sample video.mp3")))
        << rowTexts.join('|').toStdString();
    test::saveScreenshot(window, QStringLiteral("download-x11-finished"));

    // Again, held up mid-download and cancelled from the window.
    downloader.setScenario({{"holdSeconds", 60}});
    // Taken before the second run, to show after the cancel that it added nothing and that the
    // first file is still there.
    const auto before = listing(folder);
    // click() runs the button's handlers before it returns, so the new job is read on the next
    // line without a wait.
    window.view().downloadButton().click();
    const auto second = controller.model().job();
    ASSERT_NE(second, job);
    // Progress above zero shows the download is under way, so the cancel meets a running job and
    // not one still starting.
    ASSERT_TRUE(waitUntil([&] { return second->progress() > 0; }));
    ASSERT_TRUE(window.view().cancelButton().isVisible());
    test::saveScreenshot(window, QStringLiteral("download-x11-running"));
    click(window.view().cancelButton());
    ASSERT_TRUE(waitUntil([&] { return !second->isActive(); }));
    EXPECT_EQ(second->state(), Job::State::cancelled);
    EXPECT_EQ(listing(folder), before);
    // The processes may outlive the job's change of state for a moment, so the count is polled
    // until it reaches zero.
    EXPECT_TRUE(waitUntil([&] { return processesMentioning(downloader.engineFolder().native()) == 0; }))
        << "a downloader process was left behind";
    EXPECT_TRUE(window.view().downloadButton().isVisible());
    test::saveScreenshot(window, QStringLiteral("download-x11-cancelled"));

    // "Activity" brings up the main window on its Activity section.
    MainWindowController::install([&] {
        return MainWindowController::Services{.window = {.jobs = center, .preferences = jobs.preferences},
                                              .presence = presence};
    });
    click(window.view().activityButton());
    // The cast is unchecked and relies on the install above, which makes the shared port a
    // MainWindowController.
    auto* main = static_cast<MainWindowController*>(MainWindowPort::shared());
    ASSERT_TRUE(waitUntil([&] { return main->window() && main->window()->isVisible(); }));
    EXPECT_EQ(main->model().section(), MainSection::activity);
    // The installed factory holds this test's locals by reference, so it is taken out before they
    // go.
    MainWindowPort::setFactory(nullptr);
}

}  // namespace
}  // namespace tamarindle
