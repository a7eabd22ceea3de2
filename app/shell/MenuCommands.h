#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "app/jobs/MainWindowPort.h"
#include "app/shell/MainMenu.h"
#include "core/FileUrl.h"

class QAction;
class QMenu;

namespace tamarindle {

class DownloadWindowController;
class Preferences;
class Updater;
class WindowPresence;

// The main menu's commands: one QAction for every item of mainMenuTable(),
// carried out by the program (the file chooser, the windows, the links, the
// About panel, the acknowledgements, the gesture switch), the focus widget
// (the Edit items) or the active window. A shortcut works through a visible
// widget only, so every window the presence tracks carries the same actions
// as the main window's menu bar. A text field with no step of its own to
// undo or redo lets those keys through to a window with a history. Enablement
// and check marks follow focus, the gesture preference and the updater. Main
// thread only.
class MenuCommands : public QObject {
    Q_OBJECT

public:
    struct Services {
        Preferences* preferences = nullptr;
        Updater* updater = nullptr;
        WindowPresence* presence = nullptr;
        std::function<MainWindowPort*()> mainWindow;
        std::function<DownloadWindowController*()> downloadWindow;
        std::function<void()> showSettings;
        // Asks to quit (the quit alert when jobs run).
        std::function<void()> quit;
        std::function<std::vector<FileUrl>()> recentFiles;
        std::function<void()> clearRecentFiles;
        // Files opened from the Open Recent menu.
        std::function<void(const std::vector<FileUrl>& files)> openFiles;
        // Runs the file chooser; what was chosen (nothing when cancelled).
        std::function<std::vector<FileUrl>()> chooseFiles;
        // The acknowledgement texts.
        std::filesystem::path thirdPartyFolder;
        // Whether the desktop lets the drag gesture work; "Drag Gesture" is
        // dimmed where it cannot (none: always).
        std::function<bool()> gestureAvailable{};
    };

    explicit MenuCommands(Services services, QObject* parent = nullptr);
    ~MenuCommands() override;

    // The program's own: its windows, preferences, updater, recent files,
    // the file chooser and the acknowledgements of the application folder.
    static Services standardServices();

    const std::vector<MenuSpec>& table() const { return table_; }
    // The action of an item of table().
    QAction* action(const MenuItemSpec& item) const;
    // The first item's action for the command.
    QAction* action(MenuCommand command) const;
    // Every item's action, in the table's order.
    std::vector<QAction*> actions() const;

    // The bodies of the commands.
    // Shows the chooser; chosen files go to the main window's action picker,
    // the window keeping its section.
    void presentFileChooser();
    void showSection(MainSection section);
    void openWebLink(const QUrl& url);
    void presentWelcome();
    void presentAboutPanel();
    void presentAcknowledgements();
    // Sets enablement and check marks now; also done on every change of
    // focus, of the gesture preference and of the updater.
    Q_INVOKABLE void validate();

    // What the open menus show: the recent files then the submenu's items;
    // the tracked windows after `start`, the active one checked, leaving out
    // the window that the menu names by an item of its own.
    void fillRecentMenu(QMenu& menu, const std::vector<MenuItemSpec>& items);
    void fillWindowList(QMenu& menu, QAction* start, const QWidget* named = nullptr);

    // The windows, once made.
    QDialog* aboutPanel() const { return about_; }
    QWidget* acknowledgementsWindow() const { return acknowledgements_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeActions(const std::vector<MenuItemSpec>& items);
    void trigger(const MenuItemSpec& item);
    bool isEnabled(const MenuItemSpec& item) const;
    void addShortcutsTo(QWidget* window);

    Services services_;
    std::vector<MenuSpec> table_;
    std::map<const MenuItemSpec*, QAction*> actions_;
    std::vector<const MenuItemSpec*> order_;
    QPointer<QDialog> about_;
    QPointer<QWidget> acknowledgements_;
};

}  // namespace tamarindle
