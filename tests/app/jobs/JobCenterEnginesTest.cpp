#include "app/jobs/JobCenter.h"

#include <filesystem>
#include <set>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/jobs/CompletionFeedback.h"
#include "app/jobs/JobWaiter.h"
#include "app/jobs/WorkerEngineBridge.h"
#include "tests/BuildPaths.h"
#include "tests/app/jobs/JobCenterFixture.h"
#include "tests/support/FakeDownloader.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Traces.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::entriesOf;
using test::processesUsing;
using test::runShell;
using test::sha256;
using test::waitUntil;
using State = Job::State;

const fs::path kHelpers = TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers";

// A notification service that records whether it was asked anything.
class QuietNotifications : public NotificationService {
public:
    void setCategories(std::vector<Category>) override {}
    // Counted because merely asking for the status would show that the feedback had begun to
    // handle a job's end.
    void authorizationStatus(std::function<void(Authorization)> reply) override {
        ++asked;
        reply(Authorization::authorized);
    }
    void requestAuthorization(std::function<void(bool)> reply) override { reply(true); }
    void add(Notification) override { ++posted; }
    void setResponseHandler(ResponseHandler) override {}

    int asked = 0;
    int posted = 0;
};

TEST(JobCenterWithEngines, ConvertsWhatItCanAndRemembersIt) {
    test::JobCenterFixture f(std::make_shared<WorkerEngineBridge>(kHelpers));
    f.make();
    for (const char* colour : {"red", "blue", "bad"}) {
        const auto png = f.folder / (std::string(colour) + ".png");
        // "bad" is no colour name, so that image is drawn in green and damaged afterwards.
        ASSERT_EQ(runShell("convert -size 64x48 xc:" + std::string(colour == std::string("bad") ? "green" : colour) +
                           " '" + png.string() + "'"),
                  0);
    }
    // Cut the third file short.
    fs::resize_file(f.folder / "bad.png", fs::file_size(f.folder / "bad.png") / 2);
    // The damaged file stands in the middle, so the blue one shows that the job goes on after a
    // failure.
    const std::vector<FileUrl> files{FileUrl(f.folder / "red.png"), FileUrl(f.folder / "bad.png"),
                                     FileUrl(f.folder / "blue.png")};

    const auto waiter = f.center->run(files, WheelAction::convert(FileFormat::jpg));
    const auto job = waiter->job();
    // Starts with the present value, so the check for rising values covers the first change too.
    std::vector<double> progress{job->progress()};
    QObject::connect(job.get(), &Job::progressChanged, [&] { progress.push_back(job->progress()); });
    ASSERT_TRUE(waitUntil([&] { return waiter->isFinished(); }));

    EXPECT_EQ(job->state(), State::succeeded);
    EXPECT_EQ(job->statusText(), "2 saved, 1 failed");
    ASSERT_EQ(job->outputs().size(), 2u);
    // identify prints the format and the size, and grep -x accepts the line only as a whole, so a
    // file with just the right extension does not pass.
    for (const auto& output : job->outputs())
        EXPECT_EQ(runShell("identify -format '%m %wx%h' '" + output.native() + "' | grep -qx 'JPEG 64x48'"), 0)
            << output.native();
    ASSERT_EQ(job->failures().size(), 1u);
    EXPECT_EQ(job->failures()[0].source, "bad.png");
    // The source is a bare name for display; the file is the full location that was submitted.
    EXPECT_EQ(job->failures()[0].file, files[1]);
    // The job counts as succeeded with two of three saved, yet the waiter's outcome is the
    // failure, so a caller learns that not everything was converted.
    const auto* failure = std::get_if<ConversionFailure>(&*waiter->outcome());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->message(), job->failures()[0].message.toStdString());
    EXPECT_FALSE(failure->message().empty());

    // Progress is applied once per turn of the event loop, the latest value
    // of those that came meanwhile: it only rises, and reaches the end.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);

    // After a restart the center has the job as it ended.
    f.center.reset();
    // The second center reads the same history folder without any wait, so the job has to be on
    // disk by the time reset() returns.
    auto later = std::make_unique<JobCenter>(JobCenter::Services{
        .engines = f.engines, .historyFolder = f.folder / "history", .preferences = &f.preferences, .log = &f.log});
    ASSERT_EQ(later->jobs().size(), 1u);
    const auto& restored = *later->jobs()[0];
    EXPECT_EQ(restored.id(), job->id());
    EXPECT_EQ(restored.state(), State::succeeded);
    EXPECT_EQ(restored.outputs(), job->outputs());
    // The history keeps each failure but its hint and file, which only the
    // running program hands on.
    auto failures = job->failures();
    // The two fields are cleared in the copy, so that the comparison covers just what the history
    // stores.
    for (auto& failure : failures) {
        failure.hint.reset();
        failure.file.reset();
    }
    EXPECT_EQ(restored.failures(), failures);
    EXPECT_EQ(restored.statusText(), "2 saved, 1 failed");
}

TEST(JobCenterWithEngines, ACancelledConversionLeavesNothingBehind) {
    test::JobCenterFixture f(std::make_shared<WorkerEngineBridge>(kHelpers));
    // Kept apart from the fixture's folder, which gains history and temporary files, so that any
    // new entry beside the clip would come from the conversion.
    test::TempDir work;
    // The engines' own temporary folders go here.
    const auto temporary = f.folder / "tmp";
    fs::create_directory(temporary);
    // Set before make() and the submission, since a process takes its environment from its parent
    // when it starts.
    const test::ScopedEnvironment tmpdir("TMPDIR", temporary.string());
    const auto clip = work / "clip.mp4";
    // Thirty seconds at 30 frames a second make 900 frames, enough work for the cancellation to
    // land in the middle.
    ASSERT_EQ(runShell("ffmpeg -v error -f lavfi -i testsrc=duration=30:size=320x240:rate=30 -pix_fmt yuv420p "
                       "-c:v libx264 -preset ultrafast '" +
                       clip.string() + "'"),
              0);
    const auto hash = sha256(clip);
    const auto before = entriesOf(work.path());

    QuietNotifications notifications;
    // Set up so that a job that finished would be noticed: notifications are on and the window
    // reports no focus. A reveal fails the test outright.
    CompletionFeedback feedback({.preferences = &f.preferences,
                                 .notifications = &notifications,
                                 .reveal = [](const std::vector<FileUrl>&) { FAIL() << "revealed"; },
                                 .mainWindow = [] { return nullptr; },
                                 .hasFocus = [] { return false; }});
    f.preferences.setNotifyWhenDone(true);
    // make() copies this pointer into the center's services, so it must be set first.
    f.feedback = &feedback;
    f.make();

    auto job = f.center->submit({FileUrl(clip)}, WheelAction::convert(FileFormat::gif));
    // Also stops when the job ends early, so that the next line reports that case at once and not
    // after a timeout.
    ASSERT_TRUE(waitUntil([&] { return job->progress() > 0.1 || !job->isActive(); }));
    ASSERT_TRUE(job->isActive()) << "the conversion ended before it could be cancelled";
    f.center->cancel(job);
    ASSERT_TRUE(f.waitForEnd(job));
    // Gives late events, such as a notification or an outcome still under way, time to arrive
    // before the checks that nothing happened.
    QTest::qWait(50);

    EXPECT_EQ(job->state(), State::cancelled);
    EXPECT_TRUE(job->failures().empty());
    EXPECT_TRUE(job->outputs().empty());
    EXPECT_EQ(entriesOf(work.path()), before);
    // Only the folder of a worker still running: the warm one started after
    // the job, ready for the next.
    std::set<std::string> live;
    // Finds the temporary folder of each live child by reading its environment, whose entries are
    // separated by null bytes. The 8 is the length of "TMPDIR=" plus the slash after the folder:
    // with a folder path of 6 characters, the entry's name starts 14 characters after the match
    // and runs to the next null byte.
    for (const auto& [pid, name] : test::descendantsOf(::getpid())) {
        const std::string environment = test::readFile("/proc/" + std::to_string(pid) + "/environ");
        const auto at = environment.find("TMPDIR=" + temporary.string() + "/");
        if (at != std::string::npos)
            live.insert(environment.substr(at + 8 + temporary.string().size(),
                                           environment.find('\0', at) - at - 8 - temporary.string().size()));
    }
    for (const std::string& entry : entriesOf(temporary)) EXPECT_TRUE(live.contains(entry)) << entry;
    EXPECT_TRUE(processesUsing(clip).empty());
    EXPECT_EQ(sha256(clip), hash);
    // The history is written in the background, so the new state may reach the file after the job
    // has ended.
    EXPECT_TRUE(waitUntil([&] {
        return test::readFile(f.center->historyURL()).find(R"("state":"cancelled")") != std::string::npos;
    }));
    EXPECT_EQ(notifications.asked + notifications.posted, 0);
    // The finish callback is not called for a cancelled job.
    EXPECT_TRUE(f.finished.empty());
}

TEST(JobCenterWithEngines, DownloadsALink) {
    test::FakeDownloader downloader;
    test::JobCenterFixture f(std::make_shared<WorkerEngineBridge>(downloader.helpers()));
    f.make();
    // The detail line changes as the download goes on and is cleared at the end, so every value is
    // collected along the way.
    std::set<QString> details;
    auto job = f.center->submitDownload(
        {DownloadLink::parsing("https://youtu.be/dQw4w9WgXcQ"), DownloadFormat::mp4, FileUrl(f.folder.path())});
    // Connecting after the submission misses no progress, because progress is applied when the
    // event loop runs, and it has not run yet.
    QObject::connect(job.get(), &Job::detailChanged, [&] { details.insert(job->detail()); });
    ASSERT_TRUE(f.waitForEnd(job));
    EXPECT_EQ(job->state(), State::succeeded);
    ASSERT_EQ(job->outputs().size(), 1u);
    EXPECT_EQ(job->outputs()[0].fileName(), "Tamarindle sample video.mp4");
    EXPECT_TRUE(details.contains("Downloading from YouTube\u2026"));
    EXPECT_TRUE(downloader.ran());
}

}  // namespace
}  // namespace tamarindle
