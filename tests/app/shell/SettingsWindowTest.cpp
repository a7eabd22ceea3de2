/*
 * Drives the settings window through its controller: opening and closing it, fitting it to its
 * panes, and carrying state to and from the preferences. A WindowFixture supplies an in-memory
 * store and a login item the test can switch. The window does not exist before the first show(),
 * so the tests show it first and then take its pointer, which stays the same over later showings.
 */
#include "app/shell/SettingsWindow.h"

#include <map>
#include <tuple>

#include <QAction>
#include <QPushButton>
#include <QToolBar>
#include <gtest/gtest.h>

#include "app/shell/FormatSettings.h"
#include "app/shell/GeneralSettings.h"
#include "app/shell/GestureSettings.h"
#include "app/shell/OutputSettings.h"
#include "app/shell/WindowFrameAutosave.h"
#include "app/shell/WindowPresence.h"
#include "tests/app/shell/SettingsFixture.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

using test::child;
using test::SettingsFixture;

// A login item whose status the test sets, as the system might change it.
class SwitchedLoginItem : public LoginItem {
public:
    // Set directly, it stands for a change made outside the program; enable() and disable() are
    // the program's own way to it.
    Status current = Status::notRegistered;
    Status status() const override { return current; }
    void enable() override { current = Status::enabled; }
    void disable() override { current = Status::notRegistered; }
};

struct WindowFixture : SettingsFixture {
    // Replaces the base's autostart entry, so the status can change without touching files.
    WindowFixture() : SettingsFixture("{}", std::make_shared<SwitchedLoginItem>()) {}

    // The cast holds because the constructor puts a SwitchedLoginItem there; a test that replaces
    // loginItem must keep to that type.
    SwitchedLoginItem& login() { return static_cast<SwitchedLoginItem&>(*loginItem); }

    // Declared before the controller, which is built from it: members are constructed in this
    // order and destroyed in reverse.
    WindowPresence presence{preferences};
    SettingsWindowController controller{{preferences, updater, presence}};
};

TEST(SettingsWindow, TabsHaveTheirLabelsSymbolsAndWindowTitles) {
    using Tab = std::tuple<QString, std::string_view, QString>;
    const std::vector<Tab> expected{
        {"General", "gearshape", "General — Tamarindle Settings"},
        {"Gesture", "hand.draw", "Gesture — Tamarindle Settings"},
        {"Output", "folder", "Output — Tamarindle Settings"},
        {"Formats", "doc.on.doc", "Formats — Tamarindle Settings"},
        {"Updates", "arrow.down.circle", "Updates — Tamarindle Settings"},
    };
    std::vector<Tab> tabs;
    for (const SettingsTab tab : allSettingsTabs)
        tabs.emplace_back(settingsTabLabel(tab), settingsTabSymbol(tab), settingsWindowTitle(tab));
    // Compares the whole list, so the order of allSettingsTabs and a missing or extra tab count as
    // well.
    EXPECT_EQ(tabs, expected);
}

TEST(SettingsWindow, OneWindowThatKeepsItsTabAndTakesEachPanesSize) {
    WindowFixture f;
    EXPECT_EQ(f.controller.window(), nullptr);
    f.controller.show();
    SettingsWindow* window = f.controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("General — Tamarindle Settings"));
    EXPECT_EQ(f.presence.policy(), WindowPresence::Policy::regular);
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    // The two hints are joined before the test, so either one alone would fail it.
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    std::map<SettingsTab, QSize> sizes;
    for (const SettingsTab tab : allSettingsTabs) {
        SCOPED_TRACE(settingsTabLabel(tab).toStdString());
        // As the user does: the tab's toolbar button.
        window->toolBar().actions().at(static_cast<int>(tab))->trigger();
        // Lets pending layout and resize events run before the sizes are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(window->selectedTab(), tab);
        EXPECT_EQ(window->windowTitle(), settingsWindowTitle(tab));
        // Equal minimum and maximum sizes are what keeps the user from resizing the window.
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        EXPECT_EQ(window->size(), window->minimumSize());
        // For the tabs other than Formats only the width is really checked: the expected height is
        // the pane's own.
        EXPECT_EQ(window->pane(tab)->size(), tab == SettingsTab::formats ? QSize(600, 360)
                                                                         : QSize(520, window->pane(tab)->height()));
        sizes[tab] = window->size();
    }
    // Each tab its own height, not the tallest pane's.
    EXPECT_LT(sizes[SettingsTab::updates].height(), sizes[SettingsTab::output].height());
    EXPECT_LT(sizes[SettingsTab::output].height(), sizes[SettingsTab::formats].height());

    // Opened again: the same window, on the same tab.
    f.controller.show();
    EXPECT_EQ(f.controller.window(), window);
    // The loop ended on Updates, so a show() without a tab must leave that selected and not go
    // back to General.
    EXPECT_EQ(window->selectedTab(), SettingsTab::updates);
    // Naming a tab switches the window even while it is already open.
    f.controller.show(SettingsTab::gesture);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Gesture — Tamarindle Settings"));
}

TEST(SettingsWindow, APaneThatGrowsGrowsTheWindow) {
    WindowFixture f;
    f.controller.show(SettingsTab::output);
    SettingsWindow& window = *f.controller.window();
    const int before = window.height();
    test::choose(*child<QButtonGroup>(window, "outputLocation"), QStringLiteral("In a folder"));
    // The resize may come only after the click has returned, so this waits for it instead of
    // reading the height at once.
    EXPECT_TRUE(test::waitUntil([&] { return window.height() > before; }));
    // The limits have to move along with the size, or the window would become resizable or stay at
    // its old height.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
}

TEST(SettingsWindow, EachShowingReadsOpenAtLoginAgainAndClosingOnlyHides) {
    WindowFixture f;
    f.controller.show();
    SettingsWindow* window = f.controller.window();
    // Taken once and used again after the second showing, so the final check is on the same box,
    // brought up to date and not built anew.
    auto* toggle = child<QCheckBox>(window->general(), "openAtLogin");
    EXPECT_FALSE(toggle->isChecked());

    // Switched on in the desktop's own settings meanwhile.
    f.login().current = LoginItem::Status::enabled;
    window->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    // The policy follows the window: regular while it shows, accessory once it is closed.
    EXPECT_EQ(f.presence.policy(), WindowPresence::Policy::accessory);
    f.controller.show();
    EXPECT_EQ(f.controller.window(), window);
    EXPECT_TRUE(toggle->isChecked());
}

TEST(SettingsWindow, TheFrameIsKeptInTheStoreAndComesBack) {
    WindowFixture f;
    f.controller.show();
    SettingsWindow* window = f.controller.window();
    // Moves away from wherever the window first came up, so a second window at the default place
    // would not pass.
    window->move(window->pos() + QPoint(37, 23));
    const QPoint moved = window->pos();
    window->close();
    ASSERT_NE(f.store->data("window.Settings"), std::nullopt);

    // A second controller over the same preferences stands for the program's next start: it shares
    // nothing with the first window but the store and the services behind it.
    WindowPresence presence{f.preferences};
    SettingsWindowController again({f.preferences, f.updater, presence});
    again.show();
    EXPECT_EQ(again.window()->pos(), moved);
}

TEST(SettingsWindow, AGestureThatCannotWorkHereDimsItsPane) {
    WindowFixture f;
    // Set while there is no window yet, so the controller has to keep the reason until show()
    // creates one; clearing it further down has to reach the window already open.
    f.controller.setGestureUnavailableReason(QStringLiteral("The petal wheel needs an X11 session."));
    f.controller.show(SettingsTab::gesture);
    // In Qt a widget also counts as disabled when a parent is, so this holds whether the box or
    // the whole pane is dimmed.
    EXPECT_FALSE(child<QCheckBox>(f.controller.window()->gesture(), "gestureEnabled")->isEnabled());
    f.controller.setGestureUnavailableReason(std::nullopt);
    EXPECT_TRUE(child<QCheckBox>(f.controller.window()->gesture(), "gestureEnabled")->isEnabled());
}

}  // namespace
}  // namespace tamarindle
