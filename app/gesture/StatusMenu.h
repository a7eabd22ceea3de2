#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QUrl>

#include "app/gesture/JobMenuAction.h"
#include "core/FileUrl.h"

class QMenu;

namespace tamarindle {

class DownloadWindowController;
class JobCenter;
class MainWindowPort;
class Preferences;

// The tray icon's menu, built afresh from the current state every time it is
// about to open: the program's commands, a live row for each of the first
// five active jobs, the newest eight outputs that still exist, the drag
// gesture's switch, settings, updates, help and quit. While it is open, "In
// Progress" holds only the jobs still queued or running: a job that ends
// moves its row below them, where it shows how it ended, and "Cancel All"
// stays only while two jobs are active. Main thread only.
class StatusMenu : public QObject {
    Q_OBJECT

public:
    struct Services {
        JobCenter* jobs = nullptr;
        Preferences* preferences = nullptr;
        std::function<MainWindowPort*()> mainWindow;
        std::function<DownloadWindowController*()> downloadWindow;
        // Runs the file chooser; chosen files go to the main window.
        std::function<void()> presentFileChooser;
        std::function<void()> showSettings;
        std::function<void()> checkForUpdates;
        std::function<void(const QUrl& url)> openUrl;
        // Shows the files selected in the file manager.
        std::function<void(const std::vector<FileUrl>& files)> reveal;
        // Asks to quit (the quit alert when jobs run).
        std::function<void()> quit;
        // Whether the drag gesture can be watched in this session; the
        // switch is dimmed when not. None counts as available.
        std::function<bool()> gestureAvailable{};
        // The widget of a job's row; none leaves the row as its text.
        JobMenuAction::RowFactory makeJobRow;
    };

    static constexpr int jobRowLimit = 5;
    static constexpr int recentResultLimit = 8;

    explicit StatusMenu(Services services, QObject* parent = nullptr);
    ~StatusMenu() override;

    // Removes every item of the menu and adds the current ones.
    void rebuild(QMenu& menu);

    // The outputs of the finished jobs, newest job first, each job's in
    // their order, that exist now; at most recentResultLimit.
    std::vector<FileUrl> recentResults() const;

private:
    // The items of the jobs' block, in the menu's order.
    struct JobBlock {
        QAction* separator = nullptr;
        QAction* header = nullptr;
        std::vector<JobMenuAction*> active;
        QAction* cancelAll = nullptr;
        QAction* endedSeparator = nullptr;
        std::vector<JobMenuAction*> ended;
    };

    void addJobs(QMenu& menu);
    // Moves the rows of ended jobs out of "In Progress" and drops what no
    // longer applies.
    void followJobs(QMenu& menu);
    void addRecentResults(QMenu& menu);

    Services services_;
    JobBlock block_;
    // Holds the connections to the active jobs of the last rebuild.
    std::unique_ptr<QObject> jobWatch_;
    // The submenus of the last rebuild.
    std::vector<std::unique_ptr<QMenu>> submenus_;
};

}  // namespace tamarindle
