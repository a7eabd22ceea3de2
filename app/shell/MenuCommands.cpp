/*
 * Turns the menu table into one shared QAction per command item, carries the commands out and
 * keeps their enabled and checked state current. The constructor makes the actions, adds those
 * with shortcuts to the tracked windows and connects the signals that lead to validate(). A chosen
 * item or a pressed shortcut arrives in trigger(), which works on the focus widget, the active
 * window or one of the injected services. validate() asks isEnabled() about each item, using the
 * same helpers as trigger(), so that what is enabled and what happens agree. Actions are keyed by
 * the address of their item in table_, which must stay unchanged once they exist.
 */
#include "app/shell/MenuCommands.h"

#include <cassert>
#include <cstring>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include "app/gesture/DragMonitor.h"
#include "app/jobs/Preferences.h"
#include "app/shell/AboutPanel.h"
#include "app/shell/Acknowledgements.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/Brand.h"
#include "app/shell/DownloadWindowController.h"
#include "app/shell/FileChooser.h"
#include "app/shell/SettingsWindow.h"
#include "app/shell/Updater.h"
#include "app/shell/WindowPresence.h"
#include "core/ApplicationFolder.h"
#include "platform/desktop/RecentDocuments.h"

namespace tamarindle {

namespace {

void assertMainThread() { assert(QThread::currentThread() == qApp->thread()); }

// The slot of the focus widget or the active window a command calls.
const char* slotOf(MenuCommand command) {
    // The signatures are in the normalized form indexOfMethod() compares with. Commands that call
    // no slot give null, which hasSlot() answers with false.
    switch (command) {
    case MenuCommand::undo: return "undo()";
    case MenuCommand::redo: return "redo()";
    case MenuCommand::cut: return "cut()";
    case MenuCommand::copy: return "copy()";
    case MenuCommand::paste: return "paste()";
    case MenuCommand::selectAll: return "selectAll()";
    case MenuCommand::toggleSidebar: return "toggleSidebar()";
    case MenuCommand::toggleFullScreen: return "toggleFullScreen()";
    default: return nullptr;
    }
}

// Asking the meta-object lets a widget of any class take part without being known here, but it
// finds only slots, signals and invokable methods, not plain member functions. A null object is
// allowed, so callers pass the focus widget or window unchecked.
bool hasSlot(const QObject* object, const char* signature) {
    return object && signature && object->metaObject()->indexOfMethod(signature) >= 0;
}

// Needs a signature ending in "()", which callers establish through hasSlot(): the lookup wants
// the whole signature, the call only the name.
void callSlot(QObject* object, const char* signature) {
    // "copy()" names the method "copy".
    const QByteArray name(signature, static_cast<qsizetype>(std::strlen(signature)) - 2);
    QMetaObject::invokeMethod(object, name.constData());
}

// Where Undo or Redo goes: the focus widget while it has such a step of its
// own (a text field), else a window with a history of its own (a tool
// editor) while that has one, else the focus widget if it takes the command
// at all.
QObject* historyTarget(MenuCommand command, QWidget* focus, QWidget* window) {
    const char* slot = slotOf(command);
    const bool undo = command == MenuCommand::undo;
    // A focus widget without the property cannot tell whether it has a step, so it counts as
    // having one and keeps the command.
    const auto has = [undo](const QObject* object, const char* available) {
        const QVariant value = object->property(available);
        return !value.isValid() || value.toBool();
    };
    if (hasSlot(focus, slot) && has(focus, undo ? "undoAvailable" : "redoAvailable")) return focus;
    // Here a missing property reads as false, so a window has to offer canUndo or canRedo to be
    // chosen. For example, a line edit with undoAvailable false gives way to a window with canUndo
    // true; if that is false as well, the last line returns the line edit.
    if (hasSlot(window, slot) && window->property(undo ? "canUndo" : "canRedo").toBool()) return window;
    return hasSlot(focus, slot) ? focus : nullptr;
}

// Delete removes the selected text of an editable text field; nowhere else
// does it delete anything, so elsewhere it is dimmed and does nothing.
bool deletesSelection(const QWidget* focus) {
    // The casts yield null for a null focus widget, which ends in false.
    if (const auto* line = qobject_cast<const QLineEdit*>(focus))
        return !line->isReadOnly() && line->hasSelectedText();
    if (const auto* text = qobject_cast<const QTextEdit*>(focus))
        return !text->isReadOnly() && text->textCursor().hasSelection();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(focus))
        return !plain->isReadOnly() && plain->textCursor().hasSelection();
    return false;
}

void deleteSelection(QWidget* focus) {
    // The check protects more than the menu state: without a selection, del() would remove the
    // character after the cursor, and a text cursor edits its document even in a read-only field.
    if (!deletesSelection(focus)) return;
    if (auto* line = qobject_cast<QLineEdit*>(focus)) return line->del();
    // textCursor() returns a copy, but the copy edits the same document.
    if (auto* text = qobject_cast<QTextEdit*>(focus)) return text->textCursor().removeSelectedText();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) plain->textCursor().removeSelectedText();
}

// show() alone would leave a minimized window minimized, hence showNormal() first; raise() changes
// only the stacking, and activateWindow() asks for the keyboard.
void bringForward(QWidget* window) {
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

MenuCommands::MenuCommands(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), table_(mainMenuTable()) {
    assertMainThread();
    // Has to come before the windows are handled: addShortcutsTo() reads the actions made here.
    for (const MenuSpec& menu : table_) makeActions(menu.items);

    if (services_.presence) {
        // The signal covers windows tracked from now on, the loop those tracked already.
        connect(services_.presence, &WindowPresence::windowTracked, this, &MenuCommands::addShortcutsTo);
        for (QWidget* window : services_.presence->trackedWindows()) addShortcutsTo(window);
    }
    if (services_.preferences)
        connect(services_.preferences, &Preferences::gestureEnabledChanged, this, &MenuCommands::validate);
    if (services_.updater) connect(services_.updater, &Updater::canCheckChanged, this, &MenuCommands::validate);
    connect(qApp, &QApplication::focusChanged, this, &MenuCommands::validate);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MenuCommands::validate);
    // On the application object the filter sees events before the widget they are meant for, which
    // eventFilter() needs to get ahead of a text field.
    qApp->installEventFilter(this);
    validate();
}

// The windows and the delegate are given as functions and looked up at each use, so they may
// appear after these services are made; preferences, updater and presence are fetched at once.
MenuCommands::Services MenuCommands::standardServices() {
    return {
        .preferences = &Preferences::shared(),
        .updater = &Updater::shared(),
        .presence = &WindowPresence::shared(),
        .mainWindow = &MainWindowPort::shared,
        .downloadWindow = &DownloadWindowController::shared,
        .showSettings = [] { SettingsWindowController::shared().show(); },
        .quit =
            [] {
                if (auto* delegate = AppDelegate::shared()) delegate->requestQuit();
            },
        .recentFiles = [] { return RecentDocuments::shared().files(); },
        .clearRecentFiles = [] { RecentDocuments::shared().clear(); },
        .openFiles =
            [](const std::vector<FileUrl>& files) {
                if (auto* delegate = AppDelegate::shared()) delegate->openFiles(files);
            },
        .chooseFiles = [] { return fileChooser::run(); },
        .thirdPartyFolder = applicationFolder() / "Contents" / "Resources" / "ThirdParty",
        .gestureAvailable =
            [] {
                // Without a delegate the gesture counts as available, and its item stays enabled.
                AppDelegate* delegate = AppDelegate::shared();
                return !delegate || delegate->dragMonitor().isAvailable();
            },
    };
}

// Both windows are made without a parent, so Qt's ownership does not cover them, while the actions
// go with this object as its children. A window that was never opened is null, which delete
// accepts.
MenuCommands::~MenuCommands() {
    delete about_;
    delete acknowledgements_;
}

void MenuCommands::makeActions(const std::vector<MenuItemSpec>& items) {
    for (const MenuItemSpec& item : items) {
        // The submenu comes before the kind check, since "Open Recent" itself gets no action but
        // its "Clear Menu" does.
        makeActions(item.submenu);
        if (item.kind != MenuItemSpec::Kind::command) continue;
        auto* action = new QAction(item.title, this);
        action->setShortcut(item.key);
        action->setCheckable(item.command == MenuCommand::toggleGesture);
        // The Edit items also serve the focus widget of a dialog.
        action->setShortcutContext(Qt::WindowShortcut);
        // Captures a reference into table_, not a copy of the item.
        connect(action, &QAction::triggered, this, [this, &item] { trigger(item); });
        actions_.emplace(&item, action);
        order_.push_back(&item);
    }
}

// Compares addresses, not contents: a copy of an item gives null.
QAction* MenuCommands::action(const MenuItemSpec& item) const {
    const auto found = actions_.find(&item);
    return found == actions_.end() ? nullptr : found->second;
}

// Returns the first match in table order. showMainWindow stands in the table twice, so it gives
// the View menu's Home with Ctrl+1, not the Window menu's item with Ctrl+0.
QAction* MenuCommands::action(MenuCommand command) const {
    for (const MenuItemSpec* item : order_)
        if (item->command == command) return actions_.at(item);
    return nullptr;
}

std::vector<QAction*> MenuCommands::actions() const {
    std::vector<QAction*> list;
    for (const MenuItemSpec* item : order_) list.push_back(actions_.at(item));
    return list;
}

// A window shortcut works only where its action belongs to a widget of the active window, so each
// tracked window carries the same actions.
void MenuCommands::addShortcutsTo(QWidget* window) {
    for (QAction* action : actions())
        if (!action->shortcut().isEmpty()) window->addAction(action);
    // A window with a history of its own tells when Undo or Redo changes.
    const QMetaObject* meta = window->metaObject();
    // The window's class is unknown here, so the signal is found by name, and a window without it
    // is skipped. The unique connection keeps a window handed in twice from calling validate()
    // twice for each change.
    if (const int signal = meta->indexOfSignal("undoStateChanged()"); signal >= 0)
        connect(window, meta->method(signal), this, metaObject()->method(metaObject()->indexOfMethod("validate()")),
                Qt::UniqueConnection);
}

bool MenuCommands::eventFilter(QObject* watched, QEvent* event) {
    // Each event of the program passes through here, so all other types leave at once.
    if (event->type() != QEvent::ShortcutOverride) return QObject::eventFilter(watched, event);
    // A text field claims Ctrl+Z and Shift+Ctrl+Z for itself even with
    // nothing to undo; while the command belongs to the window, the key goes
    // on to the menu's action instead.
    const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
    for (const MenuCommand command : {MenuCommand::undo, MenuCommand::redo}) {
        QAction* history = action(command);
        if (!history || history->shortcut().matches(pressed) != QKeySequence::ExactMatch) continue;
        QWidget* window = QApplication::activeWindow();
        if (!window || historyTarget(command, QApplication::focusWidget(), window) != window) continue;
        // The action may still be disabled from an earlier state, and a disabled action ignores
        // its shortcut.
        validate();
        // The event stops here, so the field never gets to accept it and Qt goes on to look for a
        // shortcut.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// A service left empty, or one that returns no window, makes its command do nothing.
void MenuCommands::trigger(const MenuItemSpec& item) {
    assertMainThread();
    QWidget* focus = QApplication::focusWidget();
    QWidget* window = QApplication::activeWindow();
    switch (item.command) {
    case MenuCommand::showAbout: return presentAboutPanel();
    case MenuCommand::checkForUpdates:
        if (services_.updater) services_.updater->checkForUpdates();
        return;
    case MenuCommand::showSettings:
        if (services_.showSettings) services_.showSettings();
        return;
    case MenuCommand::quit:
        if (services_.quit) services_.quit();
        return;
    case MenuCommand::chooseFiles: return presentFileChooser();
    case MenuCommand::downloadLink:
        if (auto* download = services_.downloadWindow ? services_.downloadWindow() : nullptr)
            download->show(std::nullopt);
        return;
    case MenuCommand::clearRecentDocuments:
        if (services_.clearRecentFiles) services_.clearRecentFiles();
        return;
    case MenuCommand::closeWindow:
        if (window) window->close();
        return;
    case MenuCommand::undo: case MenuCommand::redo:
        // The target is worked out anew, as focus or history may have changed since the last
        // validate().
        if (QObject* target = historyTarget(item.command, focus, window)) callSlot(target, slotOf(item.command));
        return;
    case MenuCommand::cut: case MenuCommand::copy: case MenuCommand::paste: case MenuCommand::selectAll:
        if (hasSlot(focus, slotOf(item.command))) callSlot(focus, slotOf(item.command));
        return;
    case MenuCommand::deleteSelection: return deleteSelection(focus);
    case MenuCommand::showMainWindow: return showSection(MainSection::home);
    case MenuCommand::showTools: return showSection(MainSection::tools);
    case MenuCommand::showActivity: return showSection(MainSection::activity);
    case MenuCommand::showFormats: return showSection(MainSection::formats);
    case MenuCommand::toggleGesture:
        if (services_.preferences) services_.preferences->setGestureEnabled(!services_.preferences->gestureEnabled());
        // Qt flips a checkable action's mark before this runs; validate() sets it again from the
        // preference, so the two agree whatever the setter did.
        validate();
        return;
    case MenuCommand::toggleSidebar:
        if (hasSlot(window, slotOf(item.command))) callSlot(window, slotOf(item.command));
        return;
    case MenuCommand::toggleFullScreen:
        // A window with its own toggleFullScreen() decides for itself; others are switched between
        // full screen and normal here.
        if (hasSlot(window, slotOf(item.command)))
            callSlot(window, slotOf(item.command));
        else if (window)
            window->isFullScreen() ? window->showNormal() : window->showFullScreen();
        return;
    case MenuCommand::minimize:
        if (window) window->showMinimized();
        return;
    case MenuCommand::zoom:
        if (window) window->isMaximized() ? window->showNormal() : window->showMaximized();
        return;
    case MenuCommand::bringAllToFront:
        // Windows that are neither visible nor minimized are passed over, because bringForward()
        // would show them again.
        if (services_.presence)
            for (QWidget* tracked : services_.presence->trackedWindows())
                if (tracked->isVisible() || tracked->isMinimized()) bringForward(tracked);
        return;
    case MenuCommand::showHelp: return openWebLink(Brand::helpPage());
    case MenuCommand::showWelcome: return presentWelcome();
    case MenuCommand::contactSupport: return openWebLink(Brand::supportMail());
    case MenuCommand::showPrivacy: return openWebLink(Brand::privacyPage());
    case MenuCommand::showAcknowledgements: return presentAcknowledgements();
    }
}

// Runs for each item on each validate(), focus changes included, so the services asked here should
// answer quickly.
bool MenuCommands::isEnabled(const MenuItemSpec& item) const {
    QWidget* focus = QApplication::focusWidget();
    QWidget* window = QApplication::activeWindow();
    switch (item.command) {
    case MenuCommand::checkForUpdates:
        // Only a configured updater that cannot check at the moment dims the item; with no
        // updater, or an unconfigured one, it stays enabled.
        return !services_.updater || !services_.updater->isConfigured() || services_.updater->canCheck();
    case MenuCommand::downloadLink:
        return services_.downloadWindow && services_.downloadWindow();
    case MenuCommand::showMainWindow: case MenuCommand::showTools: case MenuCommand::showActivity:
    case MenuCommand::showFormats: case MenuCommand::showWelcome: case MenuCommand::chooseFiles:
        return services_.mainWindow && services_.mainWindow();
    case MenuCommand::undo: case MenuCommand::redo: return historyTarget(item.command, focus, window) != nullptr;
    case MenuCommand::cut: case MenuCommand::copy: case MenuCommand::paste: case MenuCommand::selectAll:
        return hasSlot(focus, slotOf(item.command));
    case MenuCommand::toggleGesture: return !services_.gestureAvailable || services_.gestureAvailable();
    case MenuCommand::deleteSelection: return deletesSelection(focus);
    case MenuCommand::toggleSidebar: return hasSlot(window, slotOf(item.command));
    case MenuCommand::closeWindow: case MenuCommand::toggleFullScreen: case MenuCommand::minimize:
    case MenuCommand::zoom:
        return window != nullptr;
    // Commands that depend on neither focus, window nor service state, such as Settings and Quit,
    // stay enabled.
    default: return true;
    }
}

void MenuCommands::validate() {
    for (const MenuItemSpec* item : order_) {
        QAction* action = actions_.at(item);
        action->setEnabled(isEnabled(*item));
        // setChecked() emits toggled but not triggered, so mirroring the preference does not run
        // trigger() and flip it back.
        if (item->command == MenuCommand::toggleGesture && services_.preferences)
            action->setChecked(services_.preferences->gestureEnabled());
    }
}

void MenuCommands::presentFileChooser() {
    assertMainThread();
    if (!services_.chooseFiles) return;
    const std::vector<FileUrl> files = services_.chooseFiles();
    // An empty choice leaves the main window as it is, neither shown nor raised.
    if (files.empty()) return;
    if (auto* mainWindow = services_.mainWindow ? services_.mainWindow() : nullptr) {
        mainWindow->show(std::nullopt);
        mainWindow->present(files);
    }
}

void MenuCommands::showSection(MainSection section) {
    if (auto* mainWindow = services_.mainWindow ? services_.mainWindow() : nullptr) mainWindow->show(section);
}

void MenuCommands::openWebLink(const QUrl& url) { QDesktopServices::openUrl(url); }

void MenuCommands::presentWelcome() {
    if (auto* mainWindow = services_.mainWindow ? services_.mainWindow() : nullptr) {
        mainWindow->show(MainSection::home);
        mainWindow->setShowOnboarding(true);
    }
}

void MenuCommands::presentAboutPanel() {
    if (!about_) about_ = new AboutPanel();
    // Never tracked: the panel alone keeps no task-bar entry.
    bringForward(about_);
}

void MenuCommands::presentAcknowledgements() {
    // The texts are loaded and the window centred only the first time; later calls reuse the
    // window where the user left it.
    if (!acknowledgements_) {
        acknowledgements_ = new AcknowledgementsWindow(acknowledgements(services_.thirdPartyFolder));
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = acknowledgements_->frameGeometry();
            // With an available area of 1920 by 1080 at the origin and a frame of 600 by 400, the
            // centre is (959, 539) and the window moves to (660, 340).
            frame.moveCenter(screen->availableGeometry().center());
            acknowledgements_->move(frame.topLeft());
        }
    }
    bringForward(acknowledgements_);
    // Tracking makes the window known to the Window menu's list and to addShortcutsTo().
    if (services_.presence) services_.presence->track(acknowledgements_);
}

void MenuCommands::fillRecentMenu(QMenu& menu, const std::vector<MenuItemSpec>& items) {
    // Deletes the file entries and separator the menu owns; the shared actions belong to this
    // object and survive to be added again.
    menu.clear();
    const std::vector<FileUrl> files = services_.recentFiles ? services_.recentFiles() : std::vector<FileUrl>();
    for (const FileUrl& file : files) {
        QAction* entry = menu.addAction(QString::fromStdString(file.displayName()));
        entry->setToolTip(QString::fromStdString(file.displayPath()));
        // The file is captured by value, since the list it comes from ends with this call.
        connect(entry, &QAction::triggered, this, [this, file] {
            if (services_.openFiles) services_.openFiles({file});
        });
    }
    if (!files.empty()) menu.addSeparator();
    for (const MenuItemSpec& item : items) {
        QAction* shared = action(item);
        if (!shared) continue;
        menu.addAction(shared);
        // isEnabled() has no rule for this command, so the dimming for an empty list happens here.
        if (item.command == MenuCommand::clearRecentDocuments) shared->setEnabled(!files.empty());
    }
}

void MenuCommands::fillWindowList(QMenu& menu, QAction* start, const QWidget* named) {
    const QList<QAction*> all = menu.actions();
    // In the Window menu the start separator has index 6, so removal begins at 7. If it is not in
    // the menu, indexOf() gives -1, i starts at 0 and the loop removes nothing.
    for (qsizetype i = all.indexOf(start) + 1; i > 0 && i < all.size(); ++i) {
        menu.removeAction(all[i]);
        // Deletion waits for the event loop, so an entry whose signal is still being delivered is
        // not destroyed under it.
        all[i]->deleteLater();
    }
    std::vector<QWidget*> windows;
    if (services_.presence)
        for (QWidget* window : services_.presence->trackedWindows())
            if (window != named && (window->isVisible() || window->isMinimized())) windows.push_back(window);
    // Hidden rather than removed when there is nothing to list, because the next filling needs it
    // to find its place.
    start->setVisible(!windows.empty());
    for (QWidget* window : windows) {
        auto* entry = new QAction(window->windowTitle(), &menu);
        entry->setCheckable(true);
        entry->setChecked(window == QApplication::activeWindow());
        // With the window as context the connection ends when the window is destroyed, so an entry
        // left over until the next filling does nothing.
        connect(entry, &QAction::triggered, window, [window] { bringForward(window); });
        menu.addAction(entry);
    }
}

}  // namespace tamarindle
