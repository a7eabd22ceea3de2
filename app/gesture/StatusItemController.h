#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include "app/gesture/StatusMenu.h"

namespace tamarindle {

// The program's icon in the system tray, installed when this is made and
// kept while it exists. The icon shows whether jobs are active and, while
// they are, their mean progress as a ring; its tooltip says the same in
// words. Changes of the job center are followed within kRefreshInterval; the
// ring is drawn again once it has moved by kProgressStep. Either click opens
// the status menu, rebuilt each time it is about to show. Files cannot be
// dropped on a tray icon: they go to the main window. Main thread only.
class StatusItemController : public QObject {
    Q_OBJECT

public:
    explicit StatusItemController(StatusMenu::Services services, QObject* parent = nullptr);
    ~StatusItemController() override;

    // The program's services: the shared job center, preferences and windows.
    static StatusMenu::Services standardServices();
    // Installs the widget of a job's row in the menu (the activity rows
    // install theirs at start-up); until then a row is its text.
    static void setJobRowFactory(JobMenuAction::RowFactory factory);

    // "<name>\nReady", or "<name>\n<count> jobs running" counting queued jobs.
    QString toolTipText() const;
    // Redraws the icon and its tooltip now.
    void refreshIcon();
    // A change is drawn within this time, with every other change meanwhile.
    static constexpr std::chrono::milliseconds kRefreshInterval{250};
    // The ring is drawn again once the mean progress has moved by this much
    // (or fills the circle): about a pixel of the arc at a tray's sizes.
    static constexpr double kProgressStep = 0.01;
    // How often the icon and tooltip were brought up to date.
    int refreshCount() const { return refreshCount_; }

    QSystemTrayIcon& trayIcon() { return icon_; }
    QMenu& menu() { return *menu_; }

private:
    void watchJobs();
    void setNeedsRefresh();
    // Whether the icon for the progress (none at rest) looks other than the one shown.
    bool movesVisibly(std::optional<double> progress) const;

    StatusMenu::Services services_;
    StatusMenu statusMenu_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon icon_;
    const QImage base_;
    // The icon while no job runs, which never changes: drawn once.
    QIcon restingIcon_;
    // The progress the tray shows now (none at rest).
    bool iconShown_ = false;
    std::optional<double> shownProgress_;
    // Holds the connections to the jobs of the last list.
    std::unique_ptr<QObject> jobWatch_;
    bool refreshPending_ = false;
    int refreshCount_ = 0;
};

}  // namespace tamarindle
