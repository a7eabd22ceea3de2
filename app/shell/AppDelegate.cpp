#include "app/shell/AppDelegate.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include "app/gesture/DragMonitor.h"
#include "app/gesture/StatusItemController.h"
#include "app/gesture/WheelPanel.h"
#include "app/jobs/CompletionFeedback.h"
#include "app/jobs/Job.h"
#include "app/jobs/JobCenter.h"
#include "app/jobs/MainWindowPort.h"
#include "app/jobs/Preferences.h"
#include "app/shell/Brand.h"
#include "app/shell/EditorWindowController.h"
#include "app/shell/MenuCommands.h"
#include "app/shell/MessageBoxWidth.h"
#include "app/shell/SettingsWindow.h"
#include "app/shell/Updater.h"
#include "app/shell/WindowPresence.h"
#include "platform/desktop/X11DragEnvironment.h"

namespace tamarindle {

namespace {

AppDelegate* sharedDelegate = nullptr;

void assertMainThread() { Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread()); }

// Cancels each active job whose cancellation has not begun. While the quit
// waits, a job may still begin (a drop, a call from another program); left
// to run, it would keep the program, and its worker, for as long as it runs.
// A job cancelled already is not signalled again.
void cancelJobsNotCancelled(JobCenter& jobs) {
    for (const auto& job : jobs.activeJobs())
        if (!job->cancellation()->isCancelled()) jobs.cancel(job);
}

}  // namespace

AppDelegate::AppDelegate(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      dragMonitor_(std::make_unique<DragMonitor>(std::make_unique<X11DragEnvironment>(),
                                                 std::make_unique<WheelPanel>(*services_.preferences),
                                                 *services_.preferences, Clock::system(), *services_.log)) {
    assertMainThread();
    sharedDelegate = this;
}

AppDelegate::~AppDelegate() {
    if (sharedDelegate == this) sharedDelegate = nullptr;
}

AppDelegate* AppDelegate::shared() { return sharedDelegate; }

AppDelegate::Services AppDelegate::standardServices() {
    return {
        .preferences = &Preferences::shared(),
        .jobs = &JobCenter::shared(),
        .log = &Log::shared(),
        .updatePresence = [] { WindowPresence::shared().update(); },
        .setUpNotifications = [] { CompletionFeedback::shared().registerCategories(); },
        .startUpdater = [] { Updater::shared(); },
        .makeStatusItem =
            [] { return std::make_unique<StatusItemController>(StatusItemController::standardServices()); },
        .isTrayAvailable = &QSystemTrayIcon::isSystemTrayAvailable,
        .gestureUnavailable =
            [](const QString& reason) { SettingsWindowController::shared().setGestureUnavailableReason(reason); },
        .hasVisibleWindows =
            [] {
                const auto windows = WindowPresence::shared().trackedWindows();
                // A minimised window is out of sight, as the reopen rule means it.
                return std::any_of(windows.begin(), windows.end(),
                                   [](QWidget* window) { return window->isVisible() && !window->isMinimized(); });
            },
        .mainWindow = &MainWindowPort::shared,
        .editor = &EditorWindowController::shared,
        .quit = &QCoreApplication::quit,
        .makeMenuCommands = [] { return std::make_unique<MenuCommands>(MenuCommands::standardServices()); },
    };
}

void AppDelegate::installMainMenu() {
    assertMainThread();
    if (!menuCommands_ && services_.makeMenuCommands) menuCommands_ = services_.makeMenuCommands();
}

void AppDelegate::presentFileChooser() {
    assertMainThread();
    if (menuCommands_) menuCommands_->presentFileChooser();
}

void AppDelegate::didFinishLaunching(Launch launch) {
    assertMainThread();
    services_.log->info("app", "Launched %{public}s", {Brand::versionString().toStdString()});
    services_.updatePresence();
    services_.setUpNotifications();
    services_.startUpdater();
    statusItem_ = services_.makeStatusItem();
    // Without a tray the program would be out of reach, and a desktop may hide
    // the tray (GNOME does): a person who starts the program sees its window
    // (the tour shows it on the first launch). Only the start at login stays
    // in the tray.
    const bool tourShowsWindow = !services_.preferences->hasCompletedOnboarding();
    if (!services_.isTrayAvailable() || (launch == Launch::byPerson && !tourShowsWindow)) {
        if (auto* mainWindow = services_.mainWindow()) mainWindow->show(MainSection::home);
    }
    dragMonitor_->setOnDrop([self = QPointer(this)](const std::vector<FileUrl>& files, WheelAction action) {
        if (self) self->perform(files, action);
    });
    Preferences& preferences = *services_.preferences;
    // The setting keeps its value for a session where the wheel can work.
    if (!dragMonitor_->isAvailable()) {
        services_.gestureUnavailable(tr("The petal wheel needs an X11 session. On Wayland, drop files on the %1 "
                                        "window instead.")
                                         .arg(Brand::appName()));
    }
    connect(&preferences, &Preferences::gestureEnabledChanged, this,
            [this, &preferences] { gestureEnabledChanged(preferences.gestureEnabled()); });
    gestureEnabledChanged(preferences.gestureEnabled());
    services_.jobs->setOnFinish([self = QPointer(this)](const std::shared_ptr<Job>& job) {
        if (self) self->jobDidFinish(job);
    });
    if (preferences.hasCompletedOnboarding()) return;
    if (auto* mainWindow = services_.mainWindow()) {
        mainWindow->show(MainSection::home);
        mainWindow->setShowOnboarding(true);
    }
}

void AppDelegate::gestureEnabledChanged(bool enabled) {
    if (gestureEnabled_ == enabled) return;
    gestureEnabled_ = enabled;
    if (enabled)
        dragMonitor_->start();
    else
        dragMonitor_->pause();
}

void AppDelegate::perform(const std::vector<FileUrl>& files, WheelAction action) {
    assertMainThread();
    if (const auto tool = action.toolKind(); tool && tool->opensEditor()) {
        // Until an editor is installed such a tool cannot be set up.
        auto* editor = services_.editor();
        if (!editor) return;
        editor->open(*tool, files, [self = QPointer(this), action](const std::vector<FileUrl>& edited,
                                                                   const ToolOptions& options) {
            if (self) self->submitEdited(edited, options, action);
        });
        return;
    }
    services_.jobs->submit(files, action);
}

void AppDelegate::submitEdited(const std::vector<FileUrl>& files, const ToolOptions& options, WheelAction action) {
    assertMainThread();
    services_.jobs->submit(files, action, options);
}

void AppDelegate::jobDidFinish(const std::shared_ptr<Job>& job) {
    if (job->action() == WheelAction::tool(ToolKind::readQRCode)) QRResultsWindow::show(job, QRResultsWindow::Request::jobEnded);
}

void AppDelegate::openFiles(const std::vector<FileUrl>& files) {
    assertMainThread();
    if (files.empty()) return;
    // A name typed wrong or a file gone since is said at once, not after a
    // choice in the picker has failed.
    std::vector<FileUrl> present;
    std::vector<FileUrl> missing;
    for (const FileUrl& file : files) {
        // Only a file known not to be there is missing; one that cannot be
        // looked at (a folder the user may not read) goes on, and its job
        // says why it fails.
        std::error_code error;
        const bool there = std::filesystem::exists(file.path(), error) || error;
        (there ? present : missing).push_back(file);
    }
    if (auto* mainWindow = services_.mainWindow()) {
        mainWindow->show(std::nullopt);
        mainWindow->present(present, missing);
    }
}

void AppDelegate::reopen() {
    assertMainThread();
    if (services_.hasVisibleWindows()) return;
    if (auto* mainWindow = services_.mainWindow()) mainWindow->show(std::nullopt);
}

void AppDelegate::requestQuit() {
    assertMainThread();
    if (quitting_) return;
    if (confirmQuit() == QuitReply::now) {
        beginQuitting();
        services_.quit();
    }
}

void AppDelegate::quitForSignal() {
    assertMainThread();
    if (alert_ && cancelAndQuit_) {
        cancelAndQuit_->click();
        return;
    }
    if (quitting_) return;
    if (services_.jobs->hasActiveJobs()) {
        cancelJobsThenQuit();
        return;
    }
    beginQuitting();
    services_.quit();
}

bool AppDelegate::sessionEnding(const std::function<bool()>& mayInteract) {
    assertMainThread();
    if (!services_.jobs->hasActiveJobs()) return true;
    if (!mayInteract()) {
        quitForSignal();
        return true;
    }
    return confirmQuit() != QuitReply::cancel;
}

AppDelegate::QuitReply AppDelegate::confirmQuit() {
    assertMainThread();
    JobCenter& jobs = *services_.jobs;
    if (!jobs.hasActiveJobs()) return QuitReply::now;
    if (alert_) {
        alert_->raise();
        alert_->activateWindow();
        return QuitReply::cancel;
    }

    QMessageBox alert(QMessageBox::Warning, Brand::appName(), tr("Stop the work in progress?"));
    alert.setInformativeText(
        tr("%n jobs are still running or waiting. Quitting cancels them; finished files and your originals are kept.",
           nullptr, static_cast<int>(jobs.activeJobs().size())));
    QPushButton* keepWorking = alert.addButton(tr("Keep Working"), QMessageBox::RejectRole);
    QPushButton* cancelAndQuit = alert.addButton(tr("Cancel Jobs and Quit"), QMessageBox::DestructiveRole);
    alert.setDefaultButton(keepWorking);
    widenMessageBox(alert);
    alert.setEscapeButton(keepWorking);
    alert_ = &alert;
    cancelAndQuit_ = cancelAndQuit;
    alert.show();
    alert.raise();
    alert.activateWindow();
    alert.exec();
    alert_ = nullptr;
    cancelAndQuit_ = nullptr;

    if (alert.clickedButton() != cancelAndQuit) return QuitReply::cancel;
    cancelJobsThenQuit();
    return QuitReply::later;
}

void AppDelegate::beginQuitting() {
    if (quitting_) return;
    quitting_ = true;
    emit quitBegan();
}

void AppDelegate::cancelJobsThenQuit() {
    beginQuitting();
    services_.jobs->cancelAll();
    waitForJobsThenQuit();
}

void AppDelegate::waitForJobsThenQuit() {
    // Jobs keep finishing and reporting in between: the wait never blocks.
    if (!services_.jobs->hasActiveJobs()) {
        services_.quit();
        return;
    }
    cancelJobsNotCancelled(*services_.jobs);
    QTimer::singleShot(quitPollMilliseconds, this, &AppDelegate::waitForJobsThenQuit);
}

void AppDelegate::finishActiveJobs() {
    JobCenter& jobs = *services_.jobs;
    if (!jobs.hasActiveJobs()) return;
    jobs.cancelAll();
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!jobs.hasActiveJobs()) loop.quit();
        cancelJobsNotCancelled(jobs);
    });
    poll.start(quitPollMilliseconds);
    loop.exec();
}

}  // namespace tamarindle
