#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/jobs/MainWindowPort.h"
#include "app/mainwindow/MainWindow.h"
#include "app/mainwindow/MainWindowModel.h"

namespace tamarindle {

class WindowFrameAutosave;
class WindowPresence;

// The spine every request for the main window goes through: it owns the
// window's model from the start and makes the window once, at the first
// show; after that the window is hidden when closed and comes back as it
// was. Its frame is kept in the settings store under "window.MainWindow".
// Main thread only.
class MainWindowController : public MainWindowPort {
public:
    struct Services {
        MainWindow::Services window;
        WindowPresence& presence;
        // Puts the program's menus into the window's menu bar, once, when the
        // window is made.
        std::function<void(MainWindow& window)> installMenu{};
    };

    explicit MainWindowController(Services services);
    ~MainWindowController() override;

    // The program's: its job center, settings and task-bar presence, the
    // application delegate's action rule, the download window.
    static Services standardServices();
    // Makes the process's port a controller over these services, made when
    // the window is first asked for, and installs the job rows, the QR
    // results windows and Quick Preview.
    static void install(std::function<Services()> services = &MainWindowController::standardServices);
    // The action rule of the application delegate, while it exists.
    static void performWithDelegate(const std::vector<FileUrl>& files, WheelAction action);

    void show(std::optional<MainSection> section) override;
    void showWithoutFocus(MainSection section) override;
    void present(const std::vector<FileUrl>& files, const std::vector<FileUrl>& missing = {}) override;
    void setShowOnboarding(bool show) override;

    MainWindowModel& model() { return model_; }
    // None before the first show.
    MainWindow* window() const { return window_.get(); }

    static constexpr const char* frameName = "MainWindow";

private:
    void makeWindow();

    Services services_;
    MainWindowModel model_;
    std::unique_ptr<MainWindow> window_;
    WindowFrameAutosave* frame_ = nullptr;
};

}  // namespace tamarindle
