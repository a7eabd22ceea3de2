/*
 * Runs the completion feedback on a live session bus and checks both directions: what a finished
 * job sends out and what a click on its notification brings about. Jobs enter through jobFinished,
 * a peer on the same bus records the Notify and ShowItems calls, and the actions it invokes travel
 * back to the file manager call or to a window that only counts. All of this passes through the
 * event loop, so the tests wait for a call or a counter before they check it, and wait a fixed
 * time where nothing may happen.
 */
#include "app/jobs/CompletionFeedback.h"

#include <gtest/gtest.h>

#include "app/jobs/Job.h"
#include "app/jobs/MainWindowPort.h"
#include "app/jobs/Preferences.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/DesktopNotifications.h"
#include "platform/desktop/FileManagerReveal.h"
#include "platform/desktop/KeyValueStore.h"
#include "tests/support/DesktopPeer.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using test::DesktopPeer;
using test::waitUntil;
using State = Job::State;

class RecordingWindow : public MainWindowPort {
public:
    explicit RecordingWindow(int& activityShown) : activityShown_(activityShown) {}
    void show(std::optional<MainSection> section) override {
        // An empty section compares unequal to a value, so showing the window without naming a
        // section isn't counted.
        if (section == MainSection::activity) ++activityShown_;
    }
    void present(const std::vector<FileUrl>&, const std::vector<FileUrl>&) override {}
    void setShowOnboarding(bool) override {}

private:
    int& activityShown_;
};

// The program's feedback over the test's bus: notifications on, reveal off.
struct BusFeedback {
    BusFeedback() {
        preferences.setNotifyWhenDone(true);
        preferences.setRevealWhenDone(false);
        feedback.registerCategories();
    }

    // Outputs and failures go in before the state, so the job is complete by the time it counts as
    // ended.
    std::shared_ptr<Job> job(State state, std::vector<FileUrl> outputs, std::vector<Job::Failure> failures = {}) {
        auto made = Job::create({.action = WheelAction::convert(FileFormat::jpg), .sources = {FileUrl(folder / "a.png")}});
        made->setOutputs(std::move(outputs));
        made->setFailures(std::move(failures));
        made->setState(state);
        return made;
    }

    // The order of the members matters: each is built from those above it, and feedback, which
    // keeps pointers to several of them, comes last and is therefore destroyed first.
    test::TempDir folder;
    test::RecordingLog log;
    Preferences preferences{std::make_shared<MemoryKeyValueStore>(),
                            std::make_shared<AutostartEntry>(folder / "none", folder / "config", "Tamarindle"), log};
    DesktopNotifications notifications{QDBusConnection::sessionBus(), DesktopNotifications::programSender("Tamarindle")};
    FileManagerReveal reveal{QDBusConnection::sessionBus()};
    int activityShown = 0;
    RecordingWindow window{activityShown};
    CompletionFeedback feedback{{
        .preferences = &preferences,
        .notifications = &notifications,
        .reveal = [this](const std::vector<FileUrl>& files) { reveal.reveal(files); },
        .mainWindow = [this] { return &window; },
        .hasFocus = [] { return false; },
    }};
};

TEST(CompletionFeedbackOnTheBus, NotifiesAndAnswersClicks) {
    DesktopPeer peer;
    BusFeedback f;
    const FileUrl output(f.folder.write("a.jpg", "jpeg"));
    f.feedback.jobFinished(f.job(State::succeeded, {output}));
    // Waiting here before the second job ends fixes the order of the two notifications, and with
    // it which job the numbers 1 and 2 stand for further down.
    ASSERT_EQ(peer.waitForCalls("Notify").size(), 1u);
    f.feedback.jobFinished(
        f.job(State::failed, {}, {{Uuid::random(), "bad.png", "The image is damaged.", std::nullopt}}));
    const auto notified = peer.waitForCalls("Notify", 2);
    ASSERT_EQ(notified.size(), 2u);
    const QJsonObject hints{{"desktop-entry", "com.tamarindle.Tamarindle"}};
    EXPECT_EQ(notified[0], (QJsonArray{"Tamarindle", 0, "com.tamarindle.Tamarindle", "Convert to JPG", "Saved a.jpg",
                                       QJsonArray{"default", "Show Activity", "reveal", "Show in Files"}, hints, -1}));
    // A failed job has no outputs, so the action that shows files is missing and only the default
    // one is left.
    EXPECT_EQ(notified[1], (QJsonArray{"Tamarindle", 0, "com.tamarindle.Tamarindle",
                                       "Couldn\u2019t finish Convert to JPG", "bad.png: The image is damaged.",
                                       QJsonArray{"default", "Show Activity"}, hints, -1}));
    peer.sync();

    // The peer numbered them 1 and 2; 7 is another program's.
    peer.invokeAction(1, "reveal");
    const auto shown = peer.waitForCalls("ShowItems");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0][0].toArray(), QJsonArray{QString::fromStdString(output.absoluteString())});
    peer.invokeAction(2, "default");
    ASSERT_TRUE(waitUntil([&] { return f.activityShown == 1; }));
    peer.invokeAction(7, "reveal");
    peer.invokeAction(7, "default");
    // Ignored clicks give nothing to wait for, so a fixed pause leaves time for a wrong reaction
    // to arrive before the counts are compared.
    QTest::qWait(100);
    EXPECT_EQ(peer.callsOf("ShowItems").size(), 1u);
    EXPECT_EQ(f.activityShown, 1);
}

// No DesktopPeer is made here, so no one takes the notification. A failure then falls back to
// showing the activity, while a success stays silent: the counter remains at 1 after the second
// job.
TEST(CompletionFeedbackOnTheBus, AFailedJobShowsActivityWithoutANotificationServer) {
    BusFeedback f;
    f.feedback.jobFinished(f.job(State::failed, {}, {{Uuid::random(), "bad.png", "Damaged.", std::nullopt}}));
    EXPECT_TRUE(waitUntil([&] { return f.activityShown == 1; }));
    f.feedback.jobFinished(f.job(State::succeeded, {}));
    QTest::qWait(100);
    EXPECT_EQ(f.activityShown, 1);
}

}  // namespace
}  // namespace tamarindle
