/*
 * Builds a MenuCommands whose services are callbacks into the fixture itself, so a test can run
 * menu commands and then read what they asked for. The callbacks and the two fake windows note
 * calls as text in one shared list, which a test empties between steps. Flags and file lists are
 * plain members that the callbacks read when called, so a test can change them after construction.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app/jobs/Preferences.h"
#include "app/shell/DownloadWindowController.h"
#include "app/shell/MenuCommands.h"
#include "app/shell/Updater.h"
#include "app/shell/WindowPresence.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/KeyValueStore.h"
#include "tests/app/shell/DelegateFixture.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"

namespace tamarindle::test {

// The menu's commands over in-memory preferences, an updater without an
// update component and services that note what they are asked.
struct MenuFixture {
    MenuFixture() { make(); }

    // The callbacks capture this and the services hold addresses of members, so the fixture has to
    // stay where it was built.
    void make() {
        // The old commands go first; otherwise the assignment would build the new ones while the
        // old ones still existed.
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
            .gestureAvailable = [this] { return gestureAvailable; },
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
    // Declared before the two fake windows, which are constructed from it.
    Events events;
    FakeMainWindow mainWindow{events};
    FakeDownloadWindow downloadWindow{events};
    bool mainWindowInstalled = true;
    bool downloadInstalled = true;
    bool gestureAvailable = true;
    std::vector<FileUrl> recent;
    std::vector<FileUrl> chosen;
    // Declared last, so it is destroyed before the members its services point to.
    std::unique_ptr<MenuCommands> commands;
};

// The menu bar's menu of that title.
inline QMenu* menuOf(QMenuBar& bar, const QString& title) {
    for (QAction* action : bar.actions())
        if (action->menu() && action->text() == title) return action->menu();
    // Also reached when an action has the title but no menu.
    return nullptr;
}

}  // namespace tamarindle::test
