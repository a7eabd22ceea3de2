/*
 * Tests what the user gets when a job ends: files revealed, a notification posted, or Activity
 * shown. Fakes stand in for the notification service and the main window, and a fixture wires them
 * to one CompletionFeedback whose callbacks write into vectors the tests inspect. Finished jobs go
 * in through jobFinished, which leaves its notification step to the event loop, or straight
 * through post, and the response handler kept by the fake plays the user's answer to a
 * notification. One test instead opens a real widget to check how the program's focus is detected.
 */
#include "app/jobs/CompletionFeedback.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/jobs/Job.h"
#include "app/jobs/MainWindowPort.h"
#include "app/jobs/Preferences.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/KeyValueStore.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using Authorization = NotificationService::Authorization;
using State = Job::State;

// A notification service whose answers the test sets.
class FakeNotifications : public NotificationService {
public:
    void setCategories(std::vector<Category> given) override { categories = std::move(given); }
    // Replies before returning, so a delay seen by a test comes from CompletionFeedback and not
    // from this fake.
    void authorizationStatus(std::function<void(Authorization)> reply) override { reply(status); }
    void requestAuthorization(std::function<void(bool)> reply) override {
        // Counted so that a test can tell asking for permission from merely reading the status.
        // The answer leaves `status` as it was.
        ++requests;
        reply(grant);
    }
    void add(Notification notification) override { added.push_back(std::move(notification)); }
    // Kept so that a test can call it as if the user had answered a notification.
    void setResponseHandler(ResponseHandler given) override { handler = std::move(given); }

    Authorization status = Authorization::authorized;
    bool grant = true;
    int requests = 0;
    std::vector<Category> categories;
    std::vector<Notification> added;
    ResponseHandler handler;
};

// Records into vectors it only refers to, so they must outlive it. Showing with and without focus
// are kept apart, since a job's end may do only the latter.
class RecordingWindow : public MainWindowPort {
public:
    RecordingWindow(std::vector<std::optional<MainSection>>& shown, std::vector<MainSection>& unfocused)
        : shown_(shown), unfocused_(unfocused) {}
    void show(std::optional<MainSection> section) override { shown_.push_back(section); }
    void showWithoutFocus(MainSection section) override { unfocused_.push_back(section); }
    void present(const std::vector<FileUrl>&, const std::vector<FileUrl>&) override {}
    void setShowOnboarding(bool) override {}

private:
    std::vector<std::optional<MainSection>>& shown_;
    std::vector<MainSection>& unfocused_;
};

// Holds everything a CompletionFeedback needs, fresh for each use. Member order matters:
// `feedback` comes last because it is given pointers to `preferences` and `notifications`, and is
// therefore also destroyed before them. `window` is filled in only by the constructor body, which
// works because the callback looks it up when called.
struct Feedback {
    Feedback() {
        feedback.registerCategories();
        window = std::make_unique<RecordingWindow>(shown, shownWithoutFocus);
    }

    // A finished conversion of a.png, with an output on disk when asked.
    std::shared_ptr<Job> job(State state, bool withOutput = true, std::vector<Job::Failure> failures = {}) {
        // The source a.png is only named and never written; the output below is a real file,
        // because post leaves out outputs that are missing from disk.
        auto made = Job::create({.action = WheelAction::convert(FileFormat::jpg), .sources = {FileUrl(folder / "a.png")}});
        if (withOutput) made->setOutputs({FileUrl(folder.write("a.jpg", "jpeg"))});
        made->setFailures(std::move(failures));
        made->setState(state);
        return made;
    }

    // How many times Activity was shown.
    std::size_t activityShown() const {
        // An entry without a section doesn't equal Activity and so isn't counted.
        return static_cast<std::size_t>(std::count(shown.begin(), shown.end(), MainSection::activity));
    }

    test::TempDir folder;
    test::RecordingLog log;
    Preferences preferences{std::make_shared<MemoryKeyValueStore>(),
                            std::make_shared<AutostartEntry>(folder / "none", folder / "config", "Tamarindle"), log};
    FakeNotifications notifications;
    // One entry for each call, so its size counts reveals and not files.
    std::vector<std::vector<FileUrl>> revealed;
    std::vector<std::optional<MainSection>> shown;
    // What the program showed by itself, leaving the focus where it was.
    std::vector<MainSection> shownWithoutFocus;
    std::unique_ptr<RecordingWindow> window;
    // Read through the callback at the time of asking, so a test can change it after construction.
    bool focused = false;
    CompletionFeedback feedback{{
        .preferences = &preferences,
        .notifications = &notifications,
        .reveal = [this](const std::vector<FileUrl>& files) { revealed.push_back(files); },
        .mainWindow = [this] { return window.get(); },
        .hasFocus = [this] { return focused; },
    }};
};

TEST(CompletionFeedback, FollowsThePreferencesAndTheNotificationPermission) {
    struct Case {
        const char* name;
        bool notify;
        bool reveal;
        State state;
        Authorization status;
        bool focused;
        bool grant;
        // What the user gets.
        std::size_t reveals, posts, activity;
    };
    // Revealing follows its preference whatever the state or permission. With notifications
    // allowed, focus silences a success but not a failure. With them off or denied, a failure
    // shows Activity instead: "denied failure" expects 0 posts and 1 activity. An undecided
    // permission is asked for, and a grant posts even while focused.
    const Case cases[] = {
        {"silent success", false, false, State::succeeded, Authorization::authorized, false, true, 0, 0, 0},
        {"failure without notifications", false, true, State::failed, Authorization::authorized, false, true, 1, 0, 1},
        {"success while focused", true, false, State::succeeded, Authorization::authorized, true, true, 0, 0, 0},
        {"failure while focused", true, false, State::failed, Authorization::authorized, true, true, 0, 1, 0},
        {"success in the background", true, true, State::succeeded, Authorization::provisional, false, true, 1, 1, 0},
        {"first job, allowed", true, false, State::succeeded, Authorization::notDetermined, true, true, 0, 1, 0},
        {"first job, refused", true, false, State::failed, Authorization::notDetermined, false, false, 0, 0, 0},
        {"denied failure", true, false, State::failed, Authorization::denied, false, true, 0, 0, 1},
        {"denied success", true, true, State::succeeded, Authorization::denied, false, true, 1, 0, 0},
    };
    for (const Case& test : cases) {
        Feedback f;
        f.preferences.setNotifyWhenDone(test.notify);
        f.preferences.setRevealWhenDone(test.reveal);
        f.notifications.status = test.status;
        f.notifications.grant = test.grant;
        f.focused = test.focused;
        // The job has an output by default, even a failed one, which is why "failure without
        // notifications" can expect one reveal.
        f.feedback.jobFinished(f.job(test.state));
        // The notification step runs after the caller has returned.
        EXPECT_TRUE(f.notifications.added.empty()) << test.name;
        // Runs the step that jobFinished queued; without it no row would see its post.
        QCoreApplication::processEvents();
        EXPECT_EQ(f.revealed.size(), test.reveals) << test.name;
        EXPECT_EQ(f.notifications.added.size(), test.posts) << test.name;
        // A job that ends never takes the focus from where the user is.
        EXPECT_EQ(std::count(f.shownWithoutFocus.begin(), f.shownWithoutFocus.end(), MainSection::activity),
                  static_cast<std::ptrdiff_t>(test.activity))
            << test.name;
        EXPECT_TRUE(f.shown.empty()) << test.name;
        EXPECT_EQ(f.notifications.requests, test.status == Authorization::notDetermined ? 1 : 0) << test.name;
    }
}

// "In the background" is when none of the program's windows has the focus:
// Qt may go on calling the application active once its last window closed.
TEST(CompletionFeedback, TheProgramHasTheFocusWhileOneOfItsWindowsHasIt) {
    EXPECT_FALSE(CompletionFeedback::programHasFocus()) << "no window yet";
    QWidget window;
    window.show();
    window.activateWindow();
    // The window system grants and takes away focus asynchronously, so both changes are waited
    // for.
    EXPECT_TRUE(test::waitUntil([] { return CompletionFeedback::programHasFocus(); }));
    window.close();
    EXPECT_TRUE(test::waitUntil([] { return !CompletionFeedback::programHasFocus(); }));
}

// Calls post directly, so the notifications are there without running the event loop.
TEST(CompletionFeedback, NotificationsSayWhatTheJobDid) {
    Feedback f;
    ASSERT_EQ(f.notifications.categories.size(), 1u);
    EXPECT_EQ(f.notifications.categories[0].identifier, "jobFinished");
    ASSERT_EQ(f.notifications.categories[0].actions.size(), 1u);
    EXPECT_EQ(f.notifications.categories[0].actions[0].identifier, "reveal");
    EXPECT_EQ(f.notifications.categories[0].actions[0].title, "Show in Files");

    const auto saved = f.job(State::succeeded);
    f.feedback.post(*saved);
    const auto twoFailures = f.job(State::failed, false,
                                   {{Uuid::random(), "bad.png", "The image is damaged.", "libpng: CRC error"},
                                    {Uuid::random(), "worse.png", "Also damaged.", std::nullopt}});
    f.feedback.post(*twoFailures);
    const auto noFailure = f.job(State::failed, false);
    f.feedback.post(*noFailure);
    // Outputs deleted before the feedback are left out.
    const auto deleted = f.job(State::succeeded);
    // The first job's output has the same name in the same folder, so this must come after that
    // job was posted.
    fs::remove(deleted->outputs()[0].path());
    f.feedback.post(*deleted);

    ASSERT_EQ(f.notifications.added.size(), 4u);
    const auto& success = f.notifications.added[0];
    // The notification carries the job's id, both as its own identifier and in userInfo.
    EXPECT_EQ(success.identifier.toStdString(), saved->id().text());
    EXPECT_EQ(success.title, "Convert to JPG");
    EXPECT_EQ(success.body, "Saved a.jpg");
    EXPECT_EQ(success.category, "jobFinished");
    EXPECT_EQ(success.userInfo.job, success.identifier);
    EXPECT_EQ(success.userInfo.outputs, saved->outputs());

    const auto& failure = f.notifications.added[1];
    EXPECT_EQ(failure.title, "Couldn\u2019t finish Convert to JPG");
    // Only the first of the two failures is named, as file and message; its detail, "libpng: CRC
    // error", stays out.
    EXPECT_EQ(failure.body, "bad.png: The image is damaged.");
    // Without outputs there is nothing to reveal, so the category that brings the "Show in Files"
    // action is left off.
    EXPECT_FALSE(failure.category);
    EXPECT_TRUE(failure.userInfo.outputs.empty());
    EXPECT_EQ(f.notifications.added[2].body, "Failed");
    EXPECT_FALSE(f.notifications.added[3].category);
    EXPECT_TRUE(f.notifications.added[3].userInfo.outputs.empty());
}

TEST(CompletionFeedback, ResponsesRevealTheNamedFilesOrShowActivity) {
    Feedback f;
    const std::vector<FileUrl> named{FileUrl("/gone/a.jpg"), FileUrl("/gone/b.jpg")};
    f.notifications.handler({"reveal", {"job", named}});
    f.notifications.handler({"default", {"job", named}});
    // A reveal that names no files falls back to Activity, which together with the "default"
    // response makes the two counted below.
    f.notifications.handler({"reveal", {"job", {}}});
    // The files are not checked at this point.
    EXPECT_EQ(f.revealed, std::vector<std::vector<FileUrl>>{named});
    // Counted in `shown`, the variant that may take the focus, as here the user has acted.
    EXPECT_EQ(f.activityShown(), 2u);
}

}  // namespace
}  // namespace tamarindle
