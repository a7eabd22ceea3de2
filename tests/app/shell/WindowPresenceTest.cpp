#include "app/shell/WindowPresence.h"

#include <QApplication>
#include <QCloseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/desktop/AutostartEntry.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using Policy = WindowPresence::Policy;

// A window that refuses to close while `refuse` is set.
class StubbornWindow : public QWidget {
public:
    bool refuse = true;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (refuse)
            event->ignore();
        else
            event->accept();
    }
};

struct Fixture {
    test::TempDir folder;
    Preferences preferences{std::make_shared<MemoryKeyValueStore>(),
                            std::make_shared<AutostartEntry>(folder / "none", folder / "config", "Tamarindle")};
    WindowPresence presence{preferences};
    QSignalSpy changes{&presence, &WindowPresence::policyChanged};

    // The policies announced so far.
    std::vector<Policy> announced() const {
        std::vector<Policy> policies;
        for (const auto& arguments : changes) policies.push_back(arguments.at(0).value<Policy>());
        return policies;
    }
};

// Lets queued work run, the update after a close among it.
void settle() { QCoreApplication::processEvents(); }

TEST(WindowPresence, ShowInDockKeepsTheProgramRegularWithoutAWindow) {
    Fixture f;
    EXPECT_EQ(f.presence.policy(), Policy::accessory);
    f.preferences.setShowInDock(true);
    EXPECT_EQ(f.presence.policy(), Policy::regular);
    f.preferences.setShowInDock(true);
    f.preferences.setShowInDock(false);
    EXPECT_EQ(f.presence.policy(), Policy::accessory);
    EXPECT_EQ(f.announced(), (std::vector{Policy::regular, Policy::accessory}));
}

TEST(WindowPresence, ClosingTheLastVisibleTrackedWindowEndsRegularAfterTheClose) {
    Fixture f;
    QWidget first, second;
    first.show();
    second.show();
    f.presence.track(&first);
    f.presence.track(&second);
    EXPECT_EQ(f.presence.policy(), Policy::regular);

    first.close();
    settle();
    EXPECT_EQ(f.presence.policy(), Policy::regular);
    EXPECT_EQ(f.presence.trackedWindows(), std::vector<QWidget*>{&second});

    second.close();
    // Only once the close is over.
    EXPECT_EQ(f.presence.policy(), Policy::regular);
    settle();
    EXPECT_EQ(f.presence.policy(), Policy::accessory);
    EXPECT_TRUE(f.presence.trackedWindows().empty());
    EXPECT_EQ(f.announced(), (std::vector{Policy::regular, Policy::accessory}));

    // A window shown again after its close is tracked afresh by its opener.
    first.show();
    f.presence.track(&first);
    EXPECT_EQ(f.presence.policy(), Policy::regular);
}

TEST(WindowPresence, OnlyTrackedVisibleWindowsCount) {
    Fixture f;
    QWidget about, hidden, tracked;
    about.show();
    f.presence.update();
    EXPECT_EQ(f.presence.policy(), Policy::accessory);
    // Tracked but not visible.
    f.presence.track(&hidden);
    EXPECT_EQ(f.presence.policy(), Policy::accessory);
    // A tracked window after an untracked one in the window list.
    tracked.show();
    f.presence.track(&tracked);
    EXPECT_EQ(f.presence.policy(), Policy::regular);

    // Hiding without closing changes nothing until the next trigger.
    tracked.hide();
    EXPECT_EQ(f.presence.policy(), Policy::regular);
    f.presence.update();
    EXPECT_EQ(f.presence.policy(), Policy::accessory);
}

TEST(WindowPresence, TrackingATrackedWindowAgainChangesNothing) {
    Fixture f;
    QWidget window;
    window.show();
    f.presence.track(&window);
    f.presence.track(&window);
    EXPECT_EQ(f.presence.trackedWindows(), std::vector<QWidget*>{&window});
    window.close();
    settle();
    EXPECT_EQ(f.announced(), (std::vector{Policy::regular, Policy::accessory}));
}

TEST(WindowPresence, AWindowWhoseCloseWasRefusedStaysTracked) {
    Fixture f;
    StubbornWindow window;
    window.show();
    f.presence.track(&window);
    EXPECT_FALSE(window.close());
    settle();
    EXPECT_EQ(f.presence.trackedWindows(), std::vector<QWidget*>{&window});
    EXPECT_EQ(f.presence.policy(), Policy::regular);

    window.refuse = false;
    EXPECT_TRUE(window.close());
    settle();
    EXPECT_EQ(f.presence.policy(), Policy::accessory);
}

TEST(WindowPresence, AWindowDeletedOnCloseIsForgotten) {
    Fixture f;
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QPointer<QWidget> watch(window);
    f.presence.track(window);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(f.presence.policy(), Policy::accessory);
    EXPECT_TRUE(f.presence.trackedWindows().empty());
}

TEST(WindowPresence, ActivatesOnlyOnASwitchToRegular) {
    Fixture f;
    QWidget window, other, second;
    window.show();
    second.show();
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    // The switch brings the latest visible tracked window forward.
    f.presence.track(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));

    // The user turns to another window; a later update that finds the
    // policy right must not pull the program's windows forward.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    f.presence.track(&second);
    f.presence.update();
    settle();
    EXPECT_EQ(QApplication::activeWindow(), &other);
    EXPECT_EQ(f.announced(), std::vector{Policy::regular});
}

}  // namespace
}  // namespace tamarindle
