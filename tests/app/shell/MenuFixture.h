#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app/jobs/MainWindowPort.h"
#include "app/jobs/Preferences.h"
#include "app/shell/DownloadWindowController.h"
#include "app/shell/MenuCommands.h"
#include "app/shell/Updater.h"
#include "app/shell/WindowPresence.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/KeyValueStore.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"

namespace tamarindle::test {

using Events = std::vector<std::string>;

inline std::string namesOf(const std::vector<FileUrl>& files) {
    std::string names;
    for (const FileUrl& file : files) names += (names.empty() ? "" : ",") + file.fileName();
    return names;
}

// Notes what is asked of the main window.
class FakeMainWindow : public MainWindowPort {
public:
    explicit FakeMainWindow(Events& events) : events_(events) {}
    void show(std::optional<MainSection> section) override {
        events_.push_back(section ? "main window: show " + std::to_string(static_cast<int>(*section))
                                  : "main window: show");
    }
    void present(const std::vector<FileUrl>& files) override {
        events_.push_back("main window: present " + namesOf(files));
    }
    void setShowOnboarding(bool show) override {
        events_.push_back(std::string("main window: onboarding ") + (show ? "on" : "off"));
    }

private:
    Events& events_;
};

class FakeDownloadWindow : public DownloadWindowController {
public:
    explicit FakeDownloadWindow(Events& events) : events_(events) {}
    void show(std::optional<DownloadRequest> request) override {
        events_.push_back(request ? "download window: show request" : "download window: show");
    }

private:
    Events& events_;
};

// The menu's commands over in-memory preferences, an updater without an
// update component and services that note what they are asked.
struct MenuFixture {
    MenuFixture() { make(); }

    void make() {
        commands.reset();
        commands = std::make_unique<MenuCommands>(MenuCommands::Services{
            .preferences = &preferences,
            .updater = &updater,
            .presence = &presence,
            .mainWindow = [this]() -> MainWindowPort* { return mainWindowInstalled ? &mainWindow : nullptr; },
            .downloadWindow = [this]() -> DownloadWindowController* {
                return downloadInstalled ? &downloadWindow : nullptr;
            },
            .showSettings = [this] { events.push_back("settings"); },
            .quit = [this] { events.push_back("quit"); },
            .recentFiles = [this] { return recent; },
            .clearRecentFiles = [this] { events.push_back("clear recent"); },
            .openFiles = [this](const std::vector<FileUrl>& files) { events.push_back("open " + namesOf(files)); },
            .chooseFiles =
                [this] {
                    events.push_back("chooser");
                    return chosen;
                },
            .thirdPartyFolder = folder / "ThirdParty",
        });
    }

    // Takes what was noted so far.
    Events take() { return std::exchange(events, {}); }

    TempDir folder;
    RecordingLog log;
    Preferences preferences{std::make_shared<MemoryKeyValueStore>(),
                            std::make_shared<AutostartEntry>(folder / "no-program", folder / "config", "Tamarindle"),
                            log};
    Updater updater{BundleInfo(), nullptr, log};
    WindowPresence presence{preferences};
    Events events;
    FakeMainWindow mainWindow{events};
    FakeDownloadWindow downloadWindow{events};
    bool mainWindowInstalled = true;
    bool downloadInstalled = true;
    std::vector<FileUrl> recent;
    std::vector<FileUrl> chosen;
    std::unique_ptr<MenuCommands> commands;
};

// The menu bar's menu of that title.
inline QMenu* menuOf(QMenuBar& bar, const QString& title) {
    for (QAction* action : bar.actions())
        if (action->menu() && action->text() == title) return action->menu();
    return nullptr;
}

}  // namespace tamarindle::test
