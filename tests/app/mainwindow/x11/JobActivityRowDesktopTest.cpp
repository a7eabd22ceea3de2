/*
 * Clicks a job row's buttons and context menu entry and checks the exact URIs the desktop
 * receives. One conversion is finished by hand through a fake engine, then a row with the standard
 * services is built for it. Requests to the file manager are read back from the peer, and opened
 * URIs from a log that a script named xdg-open writes. Peer, script and PATH are in place before
 * the row exists.
 */
#include <filesystem>
#include <fstream>

#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/mainwindow/JobActivityRow.h"
#include "tests/app/jobs/FakeEngineBridge.h"
#include "tests/support/DesktopPeer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::waitUntil;

// An xdg-open first on PATH that writes down what it is given.
struct RecordingXdgOpen {
    RecordingXdgOpen() {
        const fs::path script = folder / "bin" / "xdg-open";
        fs::create_directories(script.parent_path());
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before it can be run.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    // A log that does not exist yet reads as an empty list, so this can be polled before the first
    // call.
    QStringList opened() const {
        std::ifstream in(log);
        QStringList lines;
        for (std::string line; std::getline(in, line);) lines << QString::fromStdString(line);
        return lines;
    }

    test::TempDir folder;
    fs::path log = folder / "opened.txt";
    // Declared last because it needs the folder, and set before the constructor body runs. The old
    // PATH stays behind the new entry so other programs are still found.
    test::ScopedEnvironment path{"PATH", (folder / "bin").string() + ":" + std::getenv("PATH")};
};

// The desktop's own services: the file manager on the session bus, and
// xdg-open, which Qt's desktop services run on X11.
TEST(JobActivityRowOnTheDesktop, ShowsFilesInTheFileManagerAndOpensWithTheDesktop) {
    const test::DesktopPeer peer;
    const RecordingXdgOpen xdgOpen;
    test::LatchedJobCenter center;
    // A name that is not UTF-8 keeps its bytes through the URIs.
    const FileUrl source = center.file("caf\xe9 source.png");
    const FileUrl output = center.file("result 100%.jpg");
    const auto job = center.center->submit({source}, WheelAction::convert(FileFormat::jpg));
    // Call 0 can be finished only once the engine has started it.
    ASSERT_TRUE(waitUntil([&] { return center.engine->started() == 1; }));
    center.engine->finish(0, ToolResult{{output}, {}, {}, {}});
    ASSERT_TRUE(test::JobCenterFixture::waitForEnd(job));

    JobActivityRow row(job, JobActivityRow::standardServices(*center.center));
    const auto click = [&](const char* text) {
        for (QPushButton* button : row.findChildren<QPushButton*>())
            if (button->text() == QLatin1String(text)) button->click();
    };
    click("Show in Files");
    auto shown = peer.waitForCalls("ShowItems");
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0][0].toArray(), QJsonArray{QString::fromStdString(output.absoluteString())});

    std::unique_ptr<QMenu> menu(row.makeContextMenu());
    for (QAction* action : menu->actions())
        if (action->text() == "Show Originals") action->trigger();
    // The count includes the call made by the button, so the new one is at index 1.
    shown = peer.waitForCalls("ShowItems", 2);
    ASSERT_EQ(shown.size(), 2U);
    EXPECT_EQ(shown[1][0].toArray(), QJsonArray{QString::fromStdString(source.absoluteString())});

    click("Open");
    ASSERT_TRUE(waitUntil([&] { return !xdgOpen.opened().isEmpty(); }));
    EXPECT_EQ(xdgOpen.opened(), QStringList{QString::fromStdString(output.absoluteString())});
}

}  // namespace
}  // namespace tamarindle
