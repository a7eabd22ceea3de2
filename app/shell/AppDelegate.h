#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>

#include "app/jobs/WheelAction.h"
#include "core/FileUrl.h"
#include "core/ToolOptions.h"
#include "platform/desktop/Log.h"

namespace tamarindle {

class DragMonitor;
class EditorWindowController;
class Job;
class JobCenter;
class MainWindowPort;
class MenuCommands;
class Preferences;
class StatusItemController;

// The program as a whole: its launch, reopening it, files handed to it from
// outside, the one rule that turns files and an action into a tool editor or
// a job, and quitting while jobs run. Made once, before the event loop
// starts, and kept until the process ends. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // What the delegate works with; the program's own are standardServices().
    struct Services {
        Preferences* preferences = nullptr;
        JobCenter* jobs = nullptr;
        Log* log = &Log::shared();
        // Brings the task-bar presence up to date.
        std::function<void()> updatePresence;
        // Lets the completion feedback answer its notifications and
        // registers their categories.
        std::function<void()> setUpNotifications;
        // Makes the program's updater, which starts the update component
        // when the build has one.
        std::function<void()> startUpdater;
        // Installs the tray icon.
        std::function<std::unique_ptr<StatusItemController>()> makeStatusItem;
        // Whether the desktop shows tray icons now.
        std::function<bool()> isTrayAvailable;
        // For a session where the petal wheel cannot work: dims the gesture
        // settings and says why.
        std::function<void(const QString& reason)> gestureUnavailable;
        // Whether one of the program's windows is visible now (and not
        // minimised).
        std::function<bool()> hasVisibleWindows;
        std::function<MainWindowPort*()> mainWindow;
        std::function<EditorWindowController*()> editor;
        // Ends the event loop.
        std::function<void()> quit;
        // The main menu's commands; none leaves the program without them.
        std::function<std::unique_ptr<MenuCommands>()> makeMenuCommands{};
    };

    // What quitting answers: at once, once the jobs have stopped, or not.
    enum class QuitReply { now, later, cancel };

    static constexpr int quitPollMilliseconds = 100;

    // Makes the drag monitor over the X11 desktop, idle; the delegate
    // becomes shared().
    explicit AppDelegate(Services services, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The program's services, made on first use of each.
    static Services standardServices();
    // The delegate while it exists.
    static AppDelegate* shared();

    // Before launch finishes: the main menu's commands, whose shortcuts
    // every window of the program carries from then on.
    void installMainMenu();
    // The main menu's commands, once installed: the main window fills its
    // menu bar with them (makeMainMenu).
    MenuCommands* menuCommands() const { return menuCommands_.get(); }
    // The program's file chooser, which the menu, the main window and the
    // tray share: chosen files go to the main window's action picker.
    void presentFileChooser();

    // Who started the program: a person (a launcher, a terminal) or the
    // session, from the autostart entry, as it logs in.
    enum class Launch { byPerson, atLogin };

    // Once launch has finished: the log line, the task-bar presence, the
    // notifications, the updater, the tray icon (and the main window on Home
    // for a person who started the program, or where no tray shows it), the
    // drop handler, the gesture preference (or, where the desktop shows no
    // drags, the gesture settings dimmed), the job center's finish hook, and
    // the welcome tour on the first launch.
    void didFinishLaunching(Launch launch = Launch::byPerson);

    // The action rule of every surface: a tool that needs options opens its
    // editor, which later calls submitEdited; anything else becomes a job
    // with the job center's defaults.
    void perform(const std::vector<FileUrl>& files, WheelAction action);
    void submitEdited(const std::vector<FileUrl>& files, const ToolOptions& options, WheelAction action);
    // The job center's finish hook: a QR-code reading shows its results.
    void jobDidFinish(const std::shared_ptr<Job>& job);

    // Files opened from outside (the file manager, a launcher, a second
    // start): the main window's action picker for them, which names those
    // that are not there; none does nothing.
    void openFiles(const std::vector<FileUrl>& files);
    // The program opened again: the main window, in its section, unless one
    // of the program's windows is visible (a minimised one is not).
    void reopen();

    // Quitting as the menus and the tray ask for it: at once without active
    // jobs, otherwise as the alert answers. While the alert is up another
    // request brings it forward and does nothing else.
    void requestQuit();
    // A termination signal (SIGTERM, SIGINT): quits as "Cancel Jobs and Quit"
    // does, without an alert; an alert that is up is answered that way. A job
    // that begins while the quit waits for the jobs to end is cancelled too.
    void quitForSignal();
    // The session is ending: with active jobs, the alert's answer when the
    // session lets the program ask (`mayInteract` is asked only then), else
    // as quitForSignal. True when the session may end.
    bool sessionEnding(const std::function<bool()>& mayInteract);
    // The answer to a request to quit: now without active jobs; otherwise
    // the alert's, which on "Cancel Jobs and Quit" has cancelled every job
    // and started waiting for them before it answers later.
    QuitReply confirmQuit();
    // After the event loop has ended: cancels the jobs still active (the
    // loop may have been ended by the session), and any that begins
    // meanwhile, and waits for them.
    void finishActiveJobs();

    DragMonitor& dragMonitor() { return *dragMonitor_; }
    StatusItemController* statusItem() const { return statusItem_.get(); }
    // The quit alert while it is up.
    QMessageBox* quitAlert() const { return alert_; }

signals:
    // The program has begun to quit: no job started from now on runs to its
    // end.
    void quitBegan();

private:
    void gestureEnabledChanged(bool enabled);
    void beginQuitting();
    void cancelJobsThenQuit();
    void waitForJobsThenQuit();

    Services services_;
    std::unique_ptr<StatusItemController> statusItem_;
    std::unique_ptr<MenuCommands> menuCommands_;
    std::unique_ptr<DragMonitor> dragMonitor_;
    // The last gesture value acted on, so repeated values do nothing.
    std::optional<bool> gestureEnabled_;
    QPointer<QMessageBox> alert_;
    QPointer<QPushButton> cancelAndQuit_;
    bool quitting_ = false;
};

}  // namespace tamarindle
