#include <pthread.h>

#include <csignal>

#include <QCoreApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

#include "app/jobs/WorkerEngineBridge.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MessageBoxWidth.h"
#include "entry/client/EngineWorkers.h"
#include "platform/desktop/TerminationSignals.h"
#include "tests/BuildPaths.h"
#include "tests/app/shell/DelegateFixture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Screenshot.h"
#include "tests/support/Traces.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::buttonOf;
using test::DelegateFixture;
using test::Events;
using test::waitUntil;
using test::whenQuitAlertShows;
using Reply = AppDelegate::QuitReply;

const QString kKeepWorking = QStringLiteral("Keep Working");
const QString kCancelAndQuit = QStringLiteral("Cancel Jobs and Quit");

// A delegate after launch, with one job running on the fake engine.
struct BusyDelegate : DelegateFixture {
    BusyDelegate() {
        jobs.preferences.setHasCompletedOnboarding(true);
        launch();
        job = jobs.center->submit(jobs.files({"a.mov"}), WheelAction::convert(FileFormat::mp4));
        events.clear();
    }
    std::shared_ptr<Job> job;
};

TEST(Quit, WithoutActiveJobsItQuitsAtOnce) {
    DelegateFixture f;
    f.jobs.preferences.setHasCompletedOnboarding(true);
    AppDelegate& delegate = f.launch();
    f.events.clear();
    EXPECT_EQ(delegate.confirmQuit(), Reply::now);
    delegate.requestQuit();
    EXPECT_EQ(f.events, Events{"quit"});
    // Quitting already: nothing more.
    delegate.requestQuit();
    delegate.quitForSignal();
    EXPECT_EQ(f.events, Events{"quit"});
}

TEST(Quit, TheAlertAsksAndKeepWorkingChangesNothing) {
    BusyDelegate f;
    QString message, informative;
    bool keepIsDefault = false, keepIsEscape = false;
    std::size_t alertsUp = 0;
    whenQuitAlertShows(*f.delegate, [&](QMessageBox& alert) {
        message = alert.text();
        informative = alert.informativeText();
        keepIsDefault = alert.defaultButton() == buttonOf(alert, kKeepWorking);
        keepIsEscape = alert.escapeButton() == buttonOf(alert, kKeepWorking);
        EXPECT_GE(alert.width(), messageBoxWidth);
        test::saveScreenshot(alert, QStringLiteral("quit-alert"));
        // One alert at a time: asking again brings this one forward.
        f.delegate->requestQuit();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) ++alertsUp;
        buttonOf(alert, kKeepWorking)->click();
    });
    f.delegate->requestQuit();

    EXPECT_EQ(message, "Stop the work in progress?");
    EXPECT_EQ(informative,
              "1 job is still running or waiting. Quitting cancels it; finished files and your originals are kept.");
    EXPECT_TRUE(keepIsDefault);
    EXPECT_TRUE(keepIsEscape);
    EXPECT_EQ(alertsUp, 1u);
    EXPECT_EQ(f.delegate->quitAlert(), nullptr);
    EXPECT_TRUE(f.events.empty());
    QTest::qWait(50);
    EXPECT_EQ(f.job->state(), Job::State::running);
}

TEST(Quit, CancelJobsAndQuitWaitsForTheJobsToEnd) {
    BusyDelegate f;
    f.jobs.center->submit(f.jobs.files({"b.mov"}), WheelAction::convert(FileFormat::mp4));
    QString informative;
    whenQuitAlertShows(*f.delegate, [&](QMessageBox& alert) {
        informative = alert.informativeText();
        buttonOf(alert, kCancelAndQuit)->click();
    });
    bool activeAtQuit = true;
    f.delegate->requestQuit();
    EXPECT_EQ(informative,
              "2 jobs are still running or waiting. Quitting cancels them; finished files and your originals are kept.");
    // The jobs end once their engine calls come back: only then does it
    // quit.
    ASSERT_TRUE(waitUntil([&] { return !f.events.empty(); }));
    activeAtQuit = f.jobs.center->hasActiveJobs();
    EXPECT_EQ(f.events, Events{"quit"});
    EXPECT_FALSE(activeAtQuit);
    EXPECT_EQ(f.job->state(), Job::State::cancelled);
}

TEST(Quit, ASignalAnswersTheAlertOrQuitsWithoutOne) {
    {
        BusyDelegate f;
        whenQuitAlertShows(*f.delegate, [&](QMessageBox&) { f.delegate->quitForSignal(); });
        EXPECT_EQ(f.delegate->confirmQuit(), Reply::later);
        ASSERT_TRUE(waitUntil([&] { return !f.events.empty(); }));
        EXPECT_EQ(f.job->state(), Job::State::cancelled);
    }
    {
        BusyDelegate f;
        whenQuitAlertShows(*f.delegate, [](QMessageBox&) { ADD_FAILURE() << "an alert"; });
        f.delegate->quitForSignal();
        ASSERT_TRUE(waitUntil([&] { return !f.events.empty(); }));
        EXPECT_EQ(f.events, Events{"quit"});
        EXPECT_EQ(f.job->state(), Job::State::cancelled);
    }
}

// A job that begins while the quit waits for the others to end (a drop, a
// call from another program) is cancelled too: it would otherwise keep the
// program, and its worker, for as long as it runs.
TEST(Quit, AJobSubmittedWhileTheQuitWaitsIsCancelledToo) {
    BusyDelegate f;
    f.delegate->quitForSignal();
    const auto late = f.jobs.center->submit(f.jobs.files({"b.mov"}), WheelAction::convert(FileFormat::mp4));
    ASSERT_TRUE(waitUntil([&] { return !f.events.empty(); }));
    EXPECT_EQ(f.events, Events{"quit"});
    EXPECT_EQ(f.job->state(), Job::State::cancelled);
    EXPECT_EQ(late->state(), Job::State::cancelled);
}

TEST(Quit, TheSessionEndsAsTheAlertAnswers) {
    {
        // Nothing running: the session may end, and nobody is asked.
        DelegateFixture f;
        AppDelegate delegate(f.services());
        EXPECT_TRUE(delegate.sessionEnding([] {
            ADD_FAILURE() << "asked to interact";
            return true;
        }));
    }
    {
        BusyDelegate f;
        whenQuitAlertShows(*f.delegate, [](QMessageBox& alert) { buttonOf(alert, kKeepWorking)->click(); });
        EXPECT_FALSE(f.delegate->sessionEnding([] { return true; }));
        EXPECT_TRUE(f.job->isActive());
    }
    {
        // Not allowed to ask: the jobs are cancelled as for a signal.
        BusyDelegate f;
        EXPECT_TRUE(f.delegate->sessionEnding([] { return false; }));
        ASSERT_TRUE(waitUntil([&] { return !f.events.empty(); }));
        EXPECT_EQ(f.job->state(), Job::State::cancelled);
    }
}

// The real engines on a long conversion, and the real event loop.
class QuitWithEngines : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        clip = new fs::path(fs::temp_directory_path() / ("tamarindle-quit-" + std::to_string(getpid()) + ".mp4"));
        ASSERT_EQ(test::runShell("ffmpeg -v error -y -f lavfi -i testsrc=duration=30:size=320x240:rate=30 "
                                 "-pix_fmt yuv420p -c:v libx264 -preset ultrafast '" +
                                 clip->string() + "'"),
                  0);
    }
    static void TearDownTestSuite() {
        fs::remove(*clip);
        delete clip;
    }

    QuitWithEngines()
        : f(std::make_shared<WorkerEngineBridge>(fs::path(TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers"))) {
        fs::create_directory(f.jobs.folder / "tmp");
        fs::create_directory(f.jobs.folder / "work");
        fs::copy_file(*clip, source());
        f.jobs.preferences.setHasCompletedOnboarding(true);
        f.jobs.preferences.setNotifyWhenDone(false);
    }

    fs::path source() const { return f.jobs.folder / "work" / "clip.mp4"; }

    // Starts the conversion, lets `quit` ask to quit once it runs, and runs
    // the event loop until the delegate ends it.
    void runUntilQuit(const std::function<void(AppDelegate&)>& quit) {
        auto services = f.services();
        services.quit = [] { QCoreApplication::quit(); };
        AppDelegate delegate(std::move(services));
        delegate.didFinishLaunching();
        hash = test::sha256(source());
        job = f.jobs.center->submit({FileUrl(source())}, WheelAction::convert(FileFormat::gif));
        ASSERT_TRUE(waitUntil([&] { return job->progress() > 0.05 || !job->isActive(); }));
        ASSERT_TRUE(job->isActive()) << "the conversion ended before quitting";
        QTimer::singleShot(0, &delegate, [&] { quit(delegate); });
        // As the program has it: closing the alert must not end the loop.
        QApplication::setQuitOnLastWindowClosed(false);
        // A loop that never ends is a failure, not a hang.
        QTimer::singleShot(std::chrono::seconds(60), [] { QCoreApplication::exit(1); });
        const int status = QCoreApplication::exec();
        QApplication::setQuitOnLastWindowClosed(true);
        ASSERT_EQ(status, 0);
    }

    void expectNothingLeft() {
        EXPECT_EQ(job->state(), Job::State::cancelled);
        EXPECT_TRUE(test::processesUsing(source()).empty());
        EXPECT_EQ(test::entriesOf(f.jobs.folder / "work"), std::set<std::string>{"clip.mp4"});
        // As the program's exit does: the worker kept warm ends with its
        // folder; the one the job had is gone already.
        EngineWorkers::shared().close();
        EXPECT_EQ(test::entriesOf(f.jobs.folder / "tmp"), std::set<std::string>{});
        EXPECT_EQ(test::sha256(source()), hash);
        EXPECT_NE(test::readFile(f.jobs.center->historyURL()).find(R"("state":"cancelled")"), std::string::npos);
    }

    static fs::path* clip;
    DelegateFixture f;
    const test::ScopedEnvironment tmpdir{"TMPDIR", (f.jobs.folder / "tmp").string()};
    std::string hash;
    std::shared_ptr<Job> job;
};

fs::path* QuitWithEngines::clip = nullptr;

TEST_F(QuitWithEngines, CancelJobsAndQuitEndsTheLoopOnceTheJobIsCancelled) {
    runUntilQuit([](AppDelegate& delegate) {
        whenQuitAlertShows(delegate, [](QMessageBox& alert) { buttonOf(alert, kCancelAndQuit)->click(); });
        delegate.requestQuit();
    });
    expectNothingLeft();
}

TEST_F(QuitWithEngines, SIGTERMDoesTheSameWithoutAnAlert) {
    // As the program does before its threads start; this test sends the
    // signal to this thread alone, so no other thread may take it.
    TerminationSignals::block();
    {
        TerminationSignals terminations;
        runUntilQuit([&terminations](AppDelegate& delegate) {
            whenQuitAlertShows(delegate, [](QMessageBox&) { ADD_FAILURE() << "an alert"; });
            QObject::connect(&terminations, &TerminationSignals::received, &delegate, [&delegate](int signal) {
                EXPECT_EQ(signal, SIGTERM);
                delegate.quitForSignal();
            });
            pthread_kill(pthread_self(), SIGTERM);
        });
    }
    TerminationSignals::unblock();
    expectNothingLeft();
}

}  // namespace
}  // namespace tamarindle
