/*
 * Checks the main menu from its table to the effects of its commands. The table is flattened into
 * text lines and compared whole; menus are then built from it around the fixture's shared actions,
 * which are triggered directly, by key press or through a menu. Receivers in the fixture record
 * events, and take() returns those since the last call. Edit and window items have no fixed
 * receiver: they act on the focus widget or the active window, so those tests must first gain real
 * focus and activation, then call validate() before reading whether an action is enabled.
 */
#include "app/shell/MainMenu.h"

#include <set>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/shell/Brand.h"
#include "tests/app/shell/MenuFixture.h"
#include "tests/support/OpenedUrls.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

using test::Events;
using test::MenuFixture;

// Indexed by the integer value of an item's target, so the order must match that enum. A reordered
// enum would print wrong names here without a compile error.
constexpr const char* kTargets[] = {"commands", "application", "focus", "window"};

// One line per item: the menu, the title, the key and who carries it out.
std::vector<std::string> describe(const std::vector<MenuSpec>& table) {
    std::vector<std::string> lines;
    // A lambda cannot name itself, so it receives itself as self. That is how the items inside
    // Open Recent are added with the longer prefix "File: Open Recent >".
    const auto add = [&](const std::string& menu, const MenuItemSpec& item, auto& self) -> void {
        switch (item.kind) {
        case MenuItemSpec::Kind::separator: lines.push_back(menu + " ---"); return;
        case MenuItemSpec::Kind::windowList: lines.push_back(menu + " (windows)"); return;
        case MenuItemSpec::Kind::openRecent:
            lines.push_back(menu + " " + item.title.toStdString() + " >");
            for (const MenuItemSpec& inner : item.submenu) self(menu + " " + item.title.toStdString() + " >", inner, self);
            return;
        case MenuItemSpec::Kind::command: break;
        }
        std::string line = menu + " " + item.title.toStdString();
        // Portable text keeps the key names in English, so the expected lines hold in any locale.
        // Items without a key, such as Delete, get no brackets.
        if (!item.key.isEmpty()) line += " [" + item.key.toString(QKeySequence::PortableText).toStdString() + "]";
        lines.push_back(line + " " + kTargets[static_cast<int>(item.target)]);
    };
    for (const MenuSpec& menu : table)
        for (const MenuItemSpec& item : menu.items) add(menu.title.toStdString() + ":", item, add);
    return lines;
}

TEST(MainMenu, TheTableHoldsEveryMenuItsTitlesKeysAndTargetsInOrder) {
    // The expected titles spell the name out. With another brand name nearly the whole list would
    // differ, so the test stops here with one clear failure.
    ASSERT_EQ(Brand::appName(), "Tamarindle");
    // Order counts, separators included. The part after the key tells who acts: "focus" items go
    // to the focus widget, "window" items to the active window.
    const std::vector<std::string> expected{
        "Tamarindle: About Tamarindle commands",
        "Tamarindle: Check for Updates… commands",
        "Tamarindle: ---",
        "Tamarindle: Settings… [Ctrl+,] commands",
        "Tamarindle: ---",
        "Tamarindle: Quit Tamarindle [Ctrl+Q] application",
        "File: Choose Files… [Ctrl+O] commands",
        "File: Download from Link… [Ctrl+Shift+D] commands",
        "File: Open Recent >",
        "File: Open Recent > Clear Menu commands",
        "File: ---",
        "File: Close Window [Ctrl+W] window",
        "Edit: Undo [Ctrl+Z] focus",
        "Edit: Redo [Ctrl+Shift+Z] focus",
        "Edit: ---",
        "Edit: Cut [Ctrl+X] focus",
        "Edit: Copy [Ctrl+C] focus",
        "Edit: Paste [Ctrl+V] focus",
        "Edit: Delete focus",
        "Edit: Select All [Ctrl+A] focus",
        "View: Home [Ctrl+1] commands",
        "View: Tools [Ctrl+2] commands",
        "View: Activity [Ctrl+3] commands",
        "View: Formats [Ctrl+4] commands",
        "View: ---",
        "View: Drag Gesture commands",
        "View: ---",
        "View: Show Sidebar [F9] window",
        "View: Enter Full Screen [F11] window",
        "Window: Minimize [Ctrl+M] window",
        "Window: Zoom window",
        "Window: ---",
        "Window: Tamarindle [Ctrl+0] commands",
        "Window: ---",
        "Window: Bring All to Front application",
        "Window: (windows)",
        "Help: Tamarindle Help [F1] commands",
        "Help: Welcome Tour commands",
        "Help: ---",
        "Help: Contact Support commands",
        "Help: Privacy commands",
        "Help: Acknowledgements commands",
    };
    EXPECT_EQ(describe(mainMenuTable()), expected);
}

TEST(MainMenu, TheMenuBarCarriesTheCommandsOwnActions) {
    MenuFixture fixture;
    QMenuBar bar;
    makeMainMenu(bar, *fixture.commands);
    QStringList titles;
    for (QAction* action : bar.actions()) titles.append(action->text());
    EXPECT_EQ(titles, QStringList({"Tamarindle", "File", "Edit", "View", "Window", "Help"}));

    QMenu* help = test::menuOf(bar, "Help");
    ASSERT_TRUE(help);
    // Compares pointers: the menu must hold the very action the commands own. A copy would miss
    // later changes to its enabled state or tick.
    EXPECT_EQ(help->actions().front(), fixture.commands->action(MenuCommand::showHelp));
    // Every shortcut exists once, whatever carries its action.
    std::set<QString> keys;
    for (QAction* action : fixture.commands->actions()) {
        // Actions without a shortcut share the empty text, so the second of them would count as a
        // duplicate.
        if (action->shortcut().isEmpty()) continue;
        // The second member of the insert result is false when the key is already in the set. Qt
        // treats a shortcut held by two active actions as ambiguous and triggers neither.
        EXPECT_TRUE(keys.insert(action->shortcut().toString()).second) << action->shortcut().toString().toStdString();
    }
}

TEST(MainMenu, EachCommandReachesItsReceiver) {
    MenuFixture fixture;
    // Set up before any command runs, so that web and mail links are recorded here. These two
    // schemes cover all four addresses expected below.
    test::OpenedUrls opened({QStringLiteral("https"), QStringLiteral("mailto")});
    // What the file chooser will return. The mixed case of IMG.JPEG must arrive unchanged.
    fixture.chosen = {FileUrl("/tmp/a.png"), FileUrl("/tmp/IMG.JPEG")};
    struct Case {
        MenuCommand command;
        Events events;
    };
    // Events are listed in the order they must happen: the window is shown before it presents the
    // chosen files. The last four cases expect no event because they open an address instead.
    const Case cases[] = {
        {MenuCommand::chooseFiles, {"chooser", "main window: show", "main window: present a.png,IMG.JPEG"}},
        {MenuCommand::downloadLink, {"download window: show"}},
        {MenuCommand::showMainWindow, {"main window: show 0"}},
        {MenuCommand::showTools, {"main window: show 1"}},
        {MenuCommand::showActivity, {"main window: show 2"}},
        {MenuCommand::showFormats, {"main window: show 3"}},
        {MenuCommand::showSettings, {"settings"}},
        {MenuCommand::showWelcome, {"main window: show 0", "main window: onboarding on"}},
        {MenuCommand::quit, {"quit"}},
        {MenuCommand::clearRecentDocuments, {"clear recent"}},
        {MenuCommand::checkForUpdates, {}},
        {MenuCommand::showHelp, {}},
        {MenuCommand::contactSupport, {}},
        {MenuCommand::showPrivacy, {}},
    };
    for (const Case& c : cases) {
        QAction* action = fixture.commands->action(c.command);
        ASSERT_TRUE(action);
        // QAction::trigger() does nothing on a disabled action, and clear recent, for one, is off
        // while the list is empty. Enabling it first tests the route to the receiver apart from
        // the rules for dimming.
        action->setEnabled(true);
        action->trigger();
        // Taking the events inside the loop ties each one to its own command. The opened addresses
        // are not taken here; they build up over the loop and are compared once, in the order of
        // the cases.
        EXPECT_EQ(fixture.take(), c.events) << action->text().toStdString();
    }
    // Without an update component the check opens the web site.
    EXPECT_EQ(opened.urls, QList<QUrl>({Brand::website(), Brand::helpPage(), Brand::supportMail(),
                                        Brand::privacyPage()}));
    EXPECT_EQ(Brand::supportMail().scheme(), "mailto");

    // A cancelled chooser does nothing more.
    fixture.chosen.clear();
    // The chooser itself still runs; with an empty choice, the main window is neither shown nor
    // given files.
    fixture.commands->action(MenuCommand::chooseFiles)->trigger();
    EXPECT_EQ(fixture.take(), Events({"chooser"}));
}

TEST(MainMenu, DragGestureFlipsThePreferenceAndShowsItsValue) {
    MenuFixture fixture;
    QAction* gesture = fixture.commands->action(MenuCommand::toggleGesture);
    ASSERT_TRUE(fixture.preferences.gestureEnabled());
    EXPECT_TRUE(gesture->isCheckable());
    EXPECT_TRUE(gesture->isChecked());
    // Triggering goes through the action as a click would, and both the preference and the tick
    // must follow. If they drifted apart, the next click would seem to do nothing.
    gesture->trigger();
    EXPECT_FALSE(fixture.preferences.gestureEnabled());
    EXPECT_FALSE(gesture->isChecked());
    // Changed elsewhere, the mark follows.
    fixture.preferences.setGestureEnabled(true);
    EXPECT_TRUE(gesture->isChecked());
    // Where the desktop shows no drags (Wayland) the item is dimmed.
    EXPECT_TRUE(gesture->isEnabled());
    fixture.gestureAvailable = false;
    // The flag in the fixture is a plain value that announces no change, so validate() has to be
    // called for the action to take it up.
    fixture.commands->validate();
    EXPECT_FALSE(gesture->isEnabled());
    // Dimming says the gesture cannot work here, while the tick still shows the stored preference,
    // which has not changed.
    EXPECT_TRUE(gesture->isChecked());
}

TEST(MainMenu, MissingWindowsDisableTheirCommands) {
    MenuFixture fixture;
    fixture.mainWindowInstalled = false;
    fixture.downloadInstalled = false;
    fixture.commands->validate();
    // Each of these needs the main window or the download window, including the file chooser,
    // whose result the main window presents.
    for (const auto command : {MenuCommand::chooseFiles, MenuCommand::showMainWindow, MenuCommand::showFormats,
                               MenuCommand::showWelcome, MenuCommand::downloadLink})
        EXPECT_FALSE(fixture.commands->action(command)->isEnabled()) << static_cast<int>(command);
    // These have receivers other than the two windows and must not be dimmed along with them.
    for (const auto command : {MenuCommand::showAbout, MenuCommand::checkForUpdates, MenuCommand::showSettings,
                               MenuCommand::toggleGesture, MenuCommand::showAcknowledgements, MenuCommand::quit})
        EXPECT_TRUE(fixture.commands->action(command)->isEnabled()) << static_cast<int>(command);
}

// A window with a sidebar to show or hide.
class SidebarWindow : public QWidget {
    Q_OBJECT

public:
    // Counts the calls, so a command delivered twice would show.
    int toggled = 0;

public slots:
    // The application code cannot know this class, so the call has to find the slot by name
    // through Qt's meta-object. That is why the class carries Q_OBJECT and the file includes its
    // own moc output at the end.
    void toggleSidebar() { ++toggled; }
};

TEST(MainMenu, UntargetedItemsFollowTheFocusWidgetAndTheActiveWindow) {
    MenuFixture fixture;
    SidebarWindow window;
    auto* edit = new QLineEdit(QStringLiteral("hello world"), &window);
    auto* button = new QPushButton(QStringLiteral("OK"), &window);
    button->move(0, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    // Activation is asynchronous on many platforms. Going on without it would leave no active
    // window for the commands to act on, so failure ends the test.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Validates before each reading, because the answer depends on the focus and selection at that
    // moment. It also leaves the action in that state for a trigger() that follows.
    const auto enabled = [&](MenuCommand command) {
        fixture.commands->validate();
        return fixture.commands->action(command)->isEnabled();
    };

    edit->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == edit; }));
    for (const auto command : {MenuCommand::undo, MenuCommand::redo, MenuCommand::cut, MenuCommand::copy,
                               MenuCommand::paste, MenuCommand::selectAll})
        EXPECT_TRUE(enabled(command)) << static_cast<int>(command);
    // Delete removes a selection, and only that.
    EXPECT_FALSE(enabled(MenuCommand::deleteSelection));
    // The action has just been disabled, so triggering it must leave the text as it is.
    fixture.commands->action(MenuCommand::deleteSelection)->trigger();
    EXPECT_EQ(edit->text(), "hello world");
    fixture.commands->action(MenuCommand::selectAll)->trigger();
    EXPECT_EQ(edit->selectedText(), "hello world");
    EXPECT_TRUE(enabled(MenuCommand::deleteSelection));
    fixture.commands->action(MenuCommand::deleteSelection)->trigger();
    EXPECT_EQ(edit->text(), "");
    // The deletion has to go through the editor's own editing, or there would be nothing to undo
    // and the text would stay empty.
    fixture.commands->action(MenuCommand::undo)->trigger();
    EXPECT_EQ(edit->text(), "hello world");
    edit->selectAll();
    edit->setReadOnly(true);
    // A selection alone is not enough: the text is all selected, but a read-only field must not
    // lose it.
    EXPECT_FALSE(enabled(MenuCommand::deleteSelection));
    edit->setReadOnly(false);

    // A second kind of editor, with a text cursor in place of QLineEdit's selection calls. It
    // joins a window already on screen, so it has to be shown explicitly.
    auto* notes = new QPlainTextEdit(QStringLiteral("one two"), &window);
    notes->setGeometry(0, 80, 200, 60);
    notes->show();
    notes->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == notes; }));
    EXPECT_FALSE(enabled(MenuCommand::deleteSelection));
    QTextCursor word = notes->textCursor();
    // Selects from 3 to 7, the space and "two", by keeping the anchor at 3 while the position
    // moves. Deleting that leaves "one" with no trailing space.
    word.setPosition(3);
    word.setPosition(7, QTextCursor::KeepAnchor);
    notes->setTextCursor(word);
    // This is also the validation that enables the action; without it the trigger below would do
    // nothing.
    ASSERT_TRUE(enabled(MenuCommand::deleteSelection));
    fixture.commands->action(MenuCommand::deleteSelection)->trigger();
    EXPECT_EQ(notes->toPlainText(), "one");

    // A button neither edits nor deletes: every Edit item is dimmed.
    button->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == button; }));
    for (const auto command : {MenuCommand::undo, MenuCommand::cut, MenuCommand::copy, MenuCommand::paste,
                               MenuCommand::deleteSelection, MenuCommand::selectAll})
        EXPECT_FALSE(enabled(command)) << static_cast<int>(command);

    // The button still has the focus, yet this item is enabled: it looks at the active window, not
    // at the focus widget.
    EXPECT_TRUE(enabled(MenuCommand::toggleSidebar));
    fixture.commands->action(MenuCommand::toggleSidebar)->trigger();
    EXPECT_EQ(window.toggled, 1);
    QWidget plain;
    plain.show();
    QApplication::setActiveWindow(&plain);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&plain));
    // A plain QWidget has no toggleSidebar slot, so the item dims, while closing works for any
    // window.
    EXPECT_FALSE(enabled(MenuCommand::toggleSidebar));
    EXPECT_TRUE(enabled(MenuCommand::closeWindow));
    fixture.commands->action(MenuCommand::closeWindow)->trigger();
    EXPECT_FALSE(plain.isVisible());
}

TEST(MainMenu, ControlZeroAndControlOneBothShowHome) {
    MenuFixture fixture;
    QMainWindow window;
    // The menu bar belongs to the window, which is what makes the shortcuts of its actions work
    // while that window is active.
    makeMainMenu(*window.menuBar(), *fixture.commands);
    window.resize(400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Ctrl+0 belongs to the item in the Window menu and Ctrl+1 to Home in View; both show page 0.
    // Pages count from 0, so Ctrl+3 gives page 2.
    QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_1, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(fixture.take(), Events({"main window: show 0", "main window: show 0", "main window: show 2"}));
}

TEST(MainMenu, EveryTrackedWindowTakesTheShortcutsWhileTheMainWindowIsHidden) {
    MenuFixture fixture;
    QMainWindow main;
    makeMainMenu(*main.menuBar(), *fixture.commands);
    fixture.commands->presentAcknowledgements();
    QWidget* acknowledgements = fixture.commands->acknowledgementsWindow();
    ASSERT_TRUE(acknowledgements);
    QApplication::setActiveWindow(acknowledgements);
    ASSERT_TRUE(QTest::qWaitForWindowActive(acknowledgements));
    // States the condition under test: with the main window hidden, its menu bar cannot deliver
    // the key, so the action must be attached to the active window itself.
    ASSERT_FALSE(main.isVisible());
    // Ctrl+comma is the key of Settings.
    QTest::keyClick(acknowledgements, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(fixture.take(), Events({"settings"}));
    // Shown again, the window is not given the actions twice.
    fixture.commands->presentAcknowledgements();
    // Presenting reuses the same window, so code that adds the actions on each showing has to cope
    // with their being there already.
    EXPECT_EQ(acknowledgements->actions().count(fixture.commands->action(MenuCommand::showSettings)), 1);
}

TEST(MainMenu, OpenRecentListsTheRecentFilesThenClearMenu) {
    MenuFixture fixture;
    QMenuBar bar;
    makeMainMenu(bar, *fixture.commands);
    QMenu* file = test::menuOf(bar, "File");
    ASSERT_TRUE(file);
    // Found by its title, because the submenu belongs to the action that opens it in the File
    // menu.
    QMenu* recent = nullptr;
    for (QAction* action : file->actions())
        if (action->text() == "Open Recent") recent = action->menu();
    ASSERT_TRUE(recent);

    const auto titles = [&] {
        // The signal is sent by hand because the menu never opens on screen. The list is rebuilt
        // on it, so each call reflects fixture.recent at that moment.
        emit recent->aboutToShow();
        QStringList list;
        for (QAction* action : recent->actions())
            list.append(action->isSeparator() ? QStringLiteral("---")
                                              : action->text() + (action->isEnabled() ? "" : " (off)"));
        return list;
    };
    // With no recent files there is no separator either, and Clear Menu is disabled.
    EXPECT_EQ(titles(), QStringList({"Clear Menu (off)"}));
    fixture.recent = {FileUrl("/tmp/b.jpg"), FileUrl("/tmp/a.png")};
    EXPECT_EQ(titles(), QStringList({"b.jpg", "a.png", "---", "Clear Menu"}));
    // Index 1 is a.png, the second file. Picking it rather than the first shows that each entry
    // opens its own file.
    recent->actions().at(1)->trigger();
    EXPECT_EQ(fixture.take(), Events({"open a.png"}));
}

TEST(MainMenu, TheWindowMenuListsTheTrackedWindows) {
    MenuFixture fixture;
    QMenuBar bar;
    makeMainMenu(bar, *fixture.commands);
    QMenu* menu = test::menuOf(bar, "Window");
    ASSERT_TRUE(menu);
    QWidget first, second;
    first.setWindowTitle(QStringLiteral("Settings"));
    second.setWindowTitle(QStringLiteral("QR Code Results"));
    // Both windows are shown and tracked before the menu is asked for its list; the second is made
    // active afterwards, so that it is the one to carry the tick.
    for (QWidget* window : {&first, &second}) {
        window->show();
        fixture.presence.track(window);
    }
    QApplication::setActiveWindow(&second);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    emit menu->aboutToShow();
    QStringList listed;
    // Being checkable sets the window entries apart from the fixed items of this menu. The star
    // marks the active window.
    for (QAction* action : menu->actions())
        if (action->isCheckable()) listed.append(action->text() + (action->isChecked() ? " *" : ""));
    EXPECT_EQ(listed, QStringList({"Settings", "QR Code Results *"}));
    // Opens the menu a second time, as a user would; the old window entries must be replaced, not
    // added to.
    emit menu->aboutToShow();
    // The table gives this menu seven entries, the window list among them, and each of the two
    // windows adds one, which makes 9. Appending on the second opening would make it 11.
    EXPECT_EQ(menu->actions().size(), 7 + 2);
}

}  // namespace
}  // namespace tamarindle

#include "MainMenuTest.moc"
