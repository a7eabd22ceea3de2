/*
 * Makes the main window at the first request to show it, brings it forward and passes every other
 * request to the model. show and showWithoutFocus set the section, make the window if there is
 * none and report it to the presence tracker. present and setShowOnboarding write to the model
 * alone, so they work before a window exists, and the window picks their requests up when it is
 * shown.
 */
#include "app/mainwindow/MainWindowController.h"

#include <cassert>

#include <QApplication>
#include <QScreen>
#include <QThread>

#include "app/jobs/JobCenter.h"
#include "app/jobs/Preferences.h"
#include "app/mainwindow/JobActivityRow.h"
#include "app/mainwindow/QrResultsDialog.h"
#include "app/mainwindow/QuickPreviewWindow.h"
#include "app/mainwindow/ShowWithoutActivating.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/DownloadWindowController.h"
#include "app/shell/MainMenu.h"
#include "app/shell/WindowFrameAutosave.h"
#include "app/shell/WindowPresence.h"
#include "platform/desktop/WindowActivation.h"

namespace tamarindle {

MainWindowController::MainWindowController(Services services) : services_(std::move(services)) {
    assert(QThread::currentThread() == qApp->thread());
}

// Members are destroyed in reverse order of declaration: the window goes before the model and the
// services it refers to.
MainWindowController::~MainWindowController() = default;

MainWindowController::Services MainWindowController::standardServices() {
    return {
        .window = {.jobs = JobCenter::shared(),
                   .preferences = Preferences::shared(),
                   .chooseFiles =
                       [] {
                           // The delegate is looked up at each call and not captured, so a call
                           // made while there is none does nothing.
                           if (AppDelegate* delegate = AppDelegate::shared()) delegate->presentFileChooser();
                       },
                   .perform = &MainWindowController::performWithDelegate,
                   .openDownloadWindow =
                       [] {
                           if (auto* downloads = DownloadWindowController::shared()) downloads->show(std::nullopt);
                       }},
        .presence = WindowPresence::shared(),
        .installMenu =
            [](MainWindow& window) {
                AppDelegate* delegate = AppDelegate::shared();
                if (delegate && delegate->menuCommands()) makeMainMenu(*window.menuBar(), *delegate->menuCommands());
            },
    };
}

void MainWindowController::performWithDelegate(const std::vector<FileUrl>& files, WheelAction action) {
    if (AppDelegate* delegate = AppDelegate::shared()) delegate->perform(files, action);
}

void MainWindowController::install(std::function<Services()> services) {
    JobActivityRow::install();
    QrResultsDialog::install();
    QuickPreviewWindow::install();
    MainWindowPort::setFactory(
        [services = std::move(services)] { return std::make_unique<MainWindowController>(services()); });
}

void MainWindowController::show(std::optional<MainSection> section) {
    // Before the window is made, so a new window opens on the section.
    if (section) model_.setSection(*section);
    if (!window_) makeWindow();
    // Showing and raising leave a minimised window minimised.
    if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    // The native window handle may not exist before the first show, so activation has to come
    // after it.
    WindowActivation::activate(*window_->windowHandle());
    services_.presence.track(window_.get());
}

// Neither raises nor activates the window here and leaves a minimised state as it is, unlike show.
void MainWindowController::showWithoutFocus(MainSection section) {
    model_.setSection(section);
    if (!window_) makeWindow();
    showWithoutActivating(*window_);
    services_.presence.track(window_.get(), WindowPresence::OnSwitch::leaveFocus);
}

void MainWindowController::present(const std::vector<FileUrl>& files, const std::vector<FileUrl>& missing) {
    model_.present(files, missing);
}

void MainWindowController::setShowOnboarding(bool show) { model_.setShowOnboarding(show); }

void MainWindowController::makeWindow() {
    // The window receives a copy of its services; services_ keeps its own for the lines below.
    window_ = std::make_unique<MainWindow>(model_, services_.window);
    // The menus go in before any sizing, because resizeToContent measures the height the menu bar
    // takes.
    if (services_.installMenu) services_.installMenu(*window_);
    frame_ = new WindowFrameAutosave(*window_, services_.window.preferences.store(), QString::fromLatin1(frameName));
    // Without a saved frame the window gets its default size and the middle of the screen's free
    // area. A frame of 900 by 670 on a free area of 1920 by 1040 starting at 0, 0 has its corner
    // put at 510, 185.
    if (!frame_->restore()) {
        window_->resizeToContent(MainWindow::defaultSize);
        if (const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen()) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
}

}  // namespace tamarindle
