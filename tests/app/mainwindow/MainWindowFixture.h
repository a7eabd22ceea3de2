#pragma once

#include <memory>
#include <vector>

#include <QMenuBar>

#include "app/mainwindow/MainWindowController.h"
#include "app/shell/MainMenu.h"
#include "app/shell/MenuCommands.h"
#include "app/shell/WindowPresence.h"
#include "platform/desktop/PortalSetting.h"
#include "tests/app/jobs/FakeEngineBridge.h"

namespace tamarindle::test {

// A main window controller over a job center whose engine waits for the
// test, in-memory settings, and recorders in place of the action rule, the
// download window, the Tools section's chooser (which answers `chosenFiles`)
// and alert; motion is on (no portal). Its menu bar holds the program's main
// menu, whose commands act on this controller; their file chooser is a
// recorder answering `filesToChoose`, and the window's buttons run it as the
// program's do.
struct MainWindowFixture {
    struct Performed {
        std::vector<FileUrl> files;
        WheelAction action;
    };

    MainWindowFixture() : presence(center.preferences) {}

    MainWindowController& controller() {
        if (!controller_) controller_ = std::make_unique<MainWindowController>(services());
        return *controller_;
    }
    MainWindowController::Services services() {
        return {
            .window = {.jobs = *center.center,
                       .preferences = center.preferences,
                       .chooseFiles = [this] { menu().presentFileChooser(); },
                       .perform = perform,
                       .openDownloadWindow = [this] { ++downloadWindowOpens; },
                       .chooseToolFiles =
                           [this](const toolSelection::ChooserRequest& request, QWidget*) {
                               chooserRequests.push_back(request);
                               return chosenFiles;
                           },
                       .alert = [this](const toolSelection::Refusal& refusal,
                                       QWidget*) { refusals.push_back(refusal); },
                       .reduceMotion = &reduceMotion},
            .presence = presence,
            .installMenu = [this](MainWindow& window) { makeMainMenu(*window.menuBar(), menu()); },
        };
    }
    MenuCommands& menu() {
        if (!menu_) {
            MenuCommands::Services services;
            services.preferences = &center.preferences;
            services.presence = &presence;
            services.mainWindow = [this]() -> MainWindowPort* { return &controller(); };
            services.chooseFiles = [this] {
                ++chooserRuns;
                return filesToChoose;
            };
            menu_ = std::make_unique<MenuCommands>(std::move(services));
        }
        return *menu_;
    }
    // Shows the window and waits until it is exposed.
    MainWindow& shownWindow() {
        controller().show(std::nullopt);
        MainWindow& window = *controller().window();
        waitUntil([&] { return window.isVisible(); });
        return window;
    }

    LatchedJobCenter center;
    WindowPresence presence;
    int chooserRuns = 0;
    std::vector<FileUrl> filesToChoose;
    int downloadWindowOpens = 0;
    std::vector<Performed> performed;
    std::vector<FileUrl> chosenFiles;
    std::vector<toolSelection::ChooserRequest> chooserRequests;
    std::vector<toolSelection::Refusal> refusals;
    // On no bus: motion stays on.
    ReduceMotion reduceMotion{QDBusConnection(QStringLiteral("no bus"))};
    // The action rule the window runs: noting what it is asked, unless the
    // test sets another before the window is made.
    ActionPickerDialog::Perform perform = [this](const std::vector<FileUrl>& files, WheelAction action) {
        performed.push_back({files, action});
    };

private:
    std::unique_ptr<MenuCommands> menu_;
    std::unique_ptr<MainWindowController> controller_;
};

}  // namespace tamarindle::test
