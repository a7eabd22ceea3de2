#pragma once

#include <vector>

#include <QKeySequence>
#include <QString>

class QMenuBar;

namespace tamarindle {

class MenuCommands;

// What a menu item does; the program's commands and the standard ones of
// the focus widget and the active window.
enum class MenuCommand {
    showAbout, checkForUpdates, showSettings, quit,
    chooseFiles, downloadLink, clearRecentDocuments, closeWindow,
    undo, redo, cut, copy, paste, deleteSelection, selectAll,
    showMainWindow, showTools, showActivity, showFormats, toggleGesture, toggleSidebar, toggleFullScreen,
    minimize, zoom, bringAllToFront,
    showHelp, showWelcome, contactSupport, showPrivacy, showAcknowledgements,
};

// Who carries a command out: the program's own commands (MenuCommands), the
// program as a whole, the widget that has the keyboard focus, or the active
// window.
enum class MenuTarget { commands, application, focusWidget, activeWindow };

struct MenuItemSpec {
    enum class Kind { command, separator, openRecent, windowList };
    Kind kind = Kind::command;
    QString title;
    MenuCommand command{};
    QKeySequence key;
    MenuTarget target = MenuTarget::commands;
    // The items of a submenu ("Open Recent" ends with "Clear Menu").
    std::vector<MenuItemSpec> submenu;

    static MenuItemSpec separator() { return {Kind::separator, {}, {}, {}, {}, {}}; }
};

struct MenuSpec {
    QString title;
    std::vector<MenuItemSpec> items;
};

// The main menu, menu by menu and item by item, in order: the program's
// name, File, Edit, View, Window and Help. Titles name the program as
// Brand::appName() does now. Control stands where other systems put Command;
// F9, F11 and F1 serve the sidebar, full screen and help, since the desktop
// keeps the Super combinations. "Open Recent" is filled with the recent
// files when it opens, and the Window menu ends with the program's open
// windows.
std::vector<MenuSpec> mainMenuTable();

// Fills the menu bar from the table with the commands' actions: the same
// QAction objects every window of the program carries, so each shortcut
// exists once.
void makeMainMenu(QMenuBar& bar, MenuCommands& commands);

}  // namespace tamarindle
