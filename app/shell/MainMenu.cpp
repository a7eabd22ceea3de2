/*
 * Describes the main menu as plain data and builds Qt menus from it. MenuCommands keeps one copy
 * of mainMenuTable() and makes an action for each command item, found again by the item's address.
 * makeMainMenu() therefore walks commands.table() rather than a fresh table, and needs the
 * MenuCommands object first. The recent files and the open windows are not in the table: their
 * items only mark the place, and MenuCommands fills it each time the menu opens.
 */
#include "app/shell/MainMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "app/shell/Brand.h"
#include "app/shell/MenuCommands.h"

namespace tamarindle {

namespace {

// Titles are looked up in the "MainMenu" context; one without a translation comes back as written.
QString tr(const char* text) { return QCoreApplication::translate("MainMenu", text); }

// Without a key the sequence is empty and the item gets no shortcut.
MenuItemSpec item(QString title, MenuCommand command, QKeySequence key = {},
                  MenuTarget target = MenuTarget::commands) {
    return {MenuItemSpec::Kind::command, std::move(title), command, std::move(key), target, {}};
}

QKeySequence ctrl(int key) { return QKeySequence(Qt::CTRL | key); }

}  // namespace

std::vector<MenuSpec> mainMenuTable() {
    using C = MenuCommand;
    using T = MenuTarget;
    const QString name = Brand::appName();
    const auto sep = MenuItemSpec::separator();
    // Only items of the command kind carry a meaningful command: the empty braces here, in
    // separators and in the window list give the first enumerator, showAbout, so code must look at
    // the kind before the command. "Clear Menu" waits in the submenu and is placed after the files
    // when that is filled.
    MenuItemSpec recent{MenuItemSpec::Kind::openRecent, tr("Open Recent"), {}, {}, T::commands,
                        {item(tr("Clear Menu"), C::clearRecentDocuments)}};
    return {
        {name,
         {
             item(tr("About %1").arg(name), C::showAbout),
             item(tr("Check for Updates…"), C::checkForUpdates),
             sep,
             item(tr("Settings…"), C::showSettings, ctrl(Qt::Key_Comma)),
             sep,
             item(tr("Quit %1").arg(name), C::quit, ctrl(Qt::Key_Q), T::application),
         }},
        {tr("File"),
         {
             item(tr("Choose Files…"), C::chooseFiles, ctrl(Qt::Key_O)),
             item(tr("Download from Link…"), C::downloadLink, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)),
             recent,
             sep,
             item(tr("Close Window"), C::closeWindow, ctrl(Qt::Key_W), T::activeWindow),
         }},
        {tr("Edit"),
         {
             item(tr("Undo"), C::undo, ctrl(Qt::Key_Z), T::focusWidget),
             item(tr("Redo"), C::redo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), T::focusWidget),
             sep,
             item(tr("Cut"), C::cut, ctrl(Qt::Key_X), T::focusWidget),
             item(tr("Copy"), C::copy, ctrl(Qt::Key_C), T::focusWidget),
             item(tr("Paste"), C::paste, ctrl(Qt::Key_V), T::focusWidget),
             item(tr("Delete"), C::deleteSelection, {}, T::focusWidget),
             item(tr("Select All"), C::selectAll, ctrl(Qt::Key_A), T::focusWidget),
         }},
        {tr("View"),
         {
             item(tr("Home"), C::showMainWindow, ctrl(Qt::Key_1)),
             item(tr("Tools"), C::showTools, ctrl(Qt::Key_2)),
             item(tr("Activity"), C::showActivity, ctrl(Qt::Key_3)),
             item(tr("Formats"), C::showFormats, ctrl(Qt::Key_4)),
             sep,
             item(tr("Drag Gesture"), C::toggleGesture),
             sep,
             item(tr("Show Sidebar"), C::toggleSidebar, QKeySequence(Qt::Key_F9), T::activeWindow),
             item(tr("Enter Full Screen"), C::toggleFullScreen, QKeySequence(Qt::Key_F11), T::activeWindow),
         }},
        {tr("Window"),
         {
             item(tr("Minimize"), C::minimize, ctrl(Qt::Key_M), T::activeWindow),
             item(tr("Zoom"), C::zoom, {}, T::activeWindow),
             sep,
             item(name, C::showMainWindow, ctrl(Qt::Key_0)),
             sep,
             item(tr("Bring All to Front"), C::bringAllToFront, {}, T::application),
             {MenuItemSpec::Kind::windowList, {}, {}, {}, T::application, {}},
         }},
        {tr("Help"),
         {
             item(tr("%1 Help").arg(name), C::showHelp, QKeySequence(Qt::Key_F1)),
             item(tr("Welcome Tour"), C::showWelcome),
             sep,
             item(tr("Contact Support"), C::contactSupport),
             item(tr("Privacy"), C::showPrivacy),
             item(tr("Acknowledgements"), C::showAcknowledgements),
         }},
    };
}

namespace {

// The window whose menu bar it is, the main window, is named by the Window
// menu's own item and is left out of its list of windows.
void addItems(QMenu& menu, const std::vector<MenuItemSpec>& items, MenuCommands& commands, QWidget* owner) {
    for (const MenuItemSpec& spec : items) {
        switch (spec.kind) {
        case MenuItemSpec::Kind::command: menu.addAction(commands.action(spec)); break;
        case MenuItemSpec::Kind::separator: menu.addSeparator(); break;
        case MenuItemSpec::Kind::openRecent: {
            QMenu* recent = menu.addMenu(spec.title);
            // The lambda keeps a reference to the item, so the table must be neither changed nor
            // freed while this menu can open.
            QObject::connect(recent, &QMenu::aboutToShow, &commands,
                             [recent, &commands, &spec] { commands.fillRecentMenu(*recent, spec.submenu); });
            // Filled once now, so the menu is never empty.
            commands.fillRecentMenu(*recent, spec.submenu);
            break;
        }
        case MenuItemSpec::Kind::windowList: {
            // The separator marks where the window entries begin: fillWindowList() removes
            // whatever follows it, so this kind has to be the menu's last item.
            QAction* start = menu.addSeparator();
            // Becomes null if the owner is destroyed first; then no window is left out of the
            // list.
            QPointer<QWidget> named(owner);
            QObject::connect(&menu, &QMenu::aboutToShow, &commands,
                             [&menu, start, &commands, named] { commands.fillWindowList(menu, start, named); });
            commands.fillWindowList(menu, start, named);
            break;
        }
        }
    }
}

}  // namespace

void makeMainMenu(QMenuBar& bar, MenuCommands& commands) {
    for (const MenuSpec& spec : commands.table()) {
        QMenu* menu = bar.addMenu(spec.title);
        // The bar must already sit in its window: without a parent, window() returns the bar
        // itself, and the main window would appear in its own list.
        addItems(*menu, spec.items, commands, bar.window());
        // A text selection can change without any signal MenuCommands listens to, so opening a
        // menu is when Delete, for one, gets its current state.
        QObject::connect(menu, &QMenu::aboutToShow, &commands, &MenuCommands::validate);
    }
}

}  // namespace tamarindle
