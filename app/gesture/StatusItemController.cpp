/*
 * Keeps the tray icon, its tooltip and its menu in step with the job center. Signals from the job
 * list and from the single jobs end in setNeedsRefresh(), which gathers them behind one timer, and
 * refreshIcon() then compares the state with what the tray shows and hands over only what differs.
 * The menu's content is left to StatusMenu, which fills the menu each time it is about to show.
 * Everything outside, from jobs to windows, is reached through the services passed in.
 */
#include "app/gesture/StatusItemController.h"

#include <cmath>

#include <QCursor>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QTimer>

#include "app/gesture/DragMonitor.h"
#include "app/gesture/StatusIcon.h"
#include "app/jobs/Job.h"
#include "app/jobs/JobCenter.h"
#include "app/jobs/MainWindowPort.h"
#include "app/jobs/Preferences.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/Brand.h"
#include "app/shell/DownloadWindowController.h"
#include "app/shell/SettingsWindow.h"
#include "app/shell/Updater.h"
#include "platform/desktop/FileManagerReveal.h"

namespace tamarindle {

namespace {

// A local static exists from its first use, so a factory can be installed before any controller is
// made.
JobMenuAction::RowFactory& installedRowFactory() {
    static JobMenuAction::RowFactory factory;
    return factory;
}

}  // namespace

// The menu builder copies services_, not the moved-from parameter, so services_ must stay declared
// before statusMenu_.
StatusItemController::StatusItemController(StatusMenu::Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      statusMenu_(services_),
      menu_(std::make_unique<QMenu>()),
      base_(StatusIcon::loadBasePicture(StatusIcon::basePictureFile())) {
    // Qt also raises this for a tray host's request to update the menu.
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] { statusMenu_.rebuild(*menu_); });
    // The tray icon does not own its menu. As icon_ is declared after menu_, it is destroyed first
    // and never outlives it.
    icon_.setContextMenu(menu_.get());
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A right click opens the context menu by itself; a left click opens
        // the same menu, as the tray's one menu.
        if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
    });
    connect(services_.jobs, &JobCenter::jobsChanged, this, [this] {
        watchJobs();
        setNeedsRefresh();
    });
    // Jobs already in the list are watched too, and the icon is set before it is shown, so the
    // tray never starts with an empty one.
    watchJobs();
    refreshIcon();
    icon_.show();
}

StatusItemController::~StatusItemController() = default;

StatusMenu::Services StatusItemController::standardServices() {
    // The job center and preferences are resolved here, the windows only when a command calls
    // their function.
    return {
        .jobs = &JobCenter::shared(),
        .preferences = &Preferences::shared(),
        .mainWindow = &MainWindowPort::shared,
        .downloadWindow = &DownloadWindowController::shared,
        .presentFileChooser =
            [] {
                if (AppDelegate* delegate = AppDelegate::shared()) delegate->presentFileChooser();
            },
        .showSettings = [] { SettingsWindowController::shared().show(); },
        .checkForUpdates = [] { Updater::shared().checkForUpdates(); },
        .openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); },
        .reveal =
            [](const std::vector<FileUrl>& files) {
                static auto* reveal = new FileManagerReveal(QDBusConnection::sessionBus());
                reveal->reveal(files);
            },
        .quit =
            [] {
                if (AppDelegate* delegate = AppDelegate::shared()) delegate->requestQuit();
            },
        .gestureAvailable =
            [] {
                AppDelegate* delegate = AppDelegate::shared();
                return !delegate || delegate->dragMonitor().isAvailable();
            },
        .makeJobRow =
            [](const std::shared_ptr<Job>& job, QWidget* parent) -> QWidget* {
                // Looked up for each row, so a factory installed after these services were made
                // still takes effect.
                const auto& factory = installedRowFactory();
                return factory ? factory(job, parent) : nullptr;
            },
    };
}

void StatusItemController::setJobRowFactory(JobMenuAction::RowFactory factory) {
    installedRowFactory() = std::move(factory);
}

QString StatusItemController::toolTipText() const {
    const JobCenter& jobs = *services_.jobs;
    const QString state = jobs.hasActiveJobs() ? tr("%n jobs running", nullptr, static_cast<int>(jobs.activeJobs().size())) : tr("Ready");
    return Brand::appName() + '\n' + state;
}

void StatusItemController::refreshIcon() {
    // Clearing the flag first turns a timer still under way into a no-op, unless another change
    // arrives before it fires.
    refreshPending_ = false;
    ++refreshCount_;
    const JobCenter& jobs = *services_.jobs;
    const auto progress = jobs.hasActiveJobs() ? std::optional(jobs.averageProgress()) : std::nullopt;
    // Before the first icon, shownProgress_ is empty just as at rest, so without iconShown_ an
    // idle start would never set one.
    if (!iconShown_ || movesVisibly(progress)) {
        if (progress) {
            icon_.setIcon(StatusIcon::icon(base_, progress, StatusIcon::trayColour()));
        } else {
            if (restingIcon_.isNull()) restingIcon_ = StatusIcon::icon(base_, std::nullopt, StatusIcon::trayColour());
            icon_.setIcon(restingIcon_);
        }
        iconShown_ = true;
        // Stored only when drawn, so small steps add up: from 0.500, 0.504 and 0.508 are skipped
        // and 0.512 is drawn.
        shownProgress_ = progress;
    }
    // A tray host is told of every new tooltip, and asks for it again.
    if (const QString tip = toolTipText(); tip != icon_.toolTip()) icon_.setToolTip(tip);
}

bool StatusItemController::movesVisibly(std::optional<double> progress) const {
    if (progress.has_value() != shownProgress_.has_value()) return true;
    if (!progress) return false;
    // The drawn arcs are compared, not the raw progress: 0 and 0.03 both give 0.04 and need no
    // redraw, while 0.995 to 1 moves only 0.005 but closes the circle.
    const double now = StatusIcon::arcFraction(*progress), shown = StatusIcon::arcFraction(*shownProgress_);
    return std::abs(now - shown) >= kProgressStep || (now == 1) != (shown == 1);
}

void StatusItemController::watchJobs() {
    // Destroying the old context object cuts its connections, so a job that stays in the list is
    // not connected twice.
    jobWatch_ = std::make_unique<QObject>();
    for (const auto& job : services_.jobs->jobs()) {
        connect(job.get(), &Job::stateChanged, jobWatch_.get(), [this] { setNeedsRefresh(); });
        connect(job.get(), &Job::progressChanged, jobWatch_.get(), [this] { setNeedsRefresh(); });
    }
}

void StatusItemController::setNeedsRefresh() {
    // Later changes do not restart the timer, so a steady stream of them cannot put off the
    // redraw.
    if (refreshPending_) return;
    refreshPending_ = true;
    // Drawing the icon and handing it to the tray host is not free: with
    // many jobs changing, four redraws a second follow them closely enough.
    QTimer::singleShot(kRefreshInterval, this, [this] {
        if (refreshPending_) refreshIcon();
    });
}

}  // namespace tamarindle
