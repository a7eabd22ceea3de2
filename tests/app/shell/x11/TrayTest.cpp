// The real program on an X server of its own with trayer, Debian's XEmbed
// system tray, as a user meets it after the welcome tour.

#include <unistd.h>

#include <csignal>
#include <set>

#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

#include "app/shell/Brand.h"
#include "core/ApplicationFolder.h"
#include "platform/desktop/AtomicFile.h"
#include "platform/desktop/BundleInfo.h"
#include "platform/desktop/XdgDirectories.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::runToEnd;
using test::waitUntil;

// The windows a command lists, one id a line (decimal or hexadecimal).
std::set<unsigned long> windowIds(const QString& text) {
    std::set<unsigned long> ids;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        bool ok = false;
        const unsigned long id = line.trimmed().section(' ', 0, 0).toULong(&ok, 0);
        if (ok) ids.insert(id);
    }
    return ids;
}

std::set<unsigned long> windowsOf(qint64 pid, bool visibleOnly) {
    QStringList arguments{"search"};
    if (visibleOnly) arguments << "--onlyvisible";
    arguments << "--pid" << QString::number(pid);
    return windowIds(runToEnd("xdotool", arguments).output);
}

// The windows inside the tray's panel, at any depth.
std::set<unsigned long> windowsInTray(const QString& panel) {
    return windowIds(runToEnd("xwininfo", {"-tree", "-id", panel}).output.section("children:", 1));
}

TEST(Tray, AfterTheTourTheProgramLivesInTheTrayAlone) {
    ASSERT_TRUE(test::haveProgram("trayer"));
    const fs::path settings = xdg::configHome() / "com.tamarindle.Tamarindle";
    fs::create_directories(settings);
    writeFileAtomically(settings / "defaults.json", R"({"hasCompletedOnboarding": true})");

    QProcess tray;
    tray.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                          "--SetDockType", "true", "--tint", "0xdcdcdc", "--transparent", "false"});
    QString panel;
    ASSERT_TRUE(waitUntil([&] {
        panel = runToEnd("xdotool", {"search", "--name", "^panel$"}).output.section('\n', 0, 0).trimmed();
        return !panel.isEmpty();
    }));

    QProcess program;
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.setReadChannel(QProcess::StandardError);
    program.start(QString::fromStdString(test::kProgram.native()), {});
    ASSERT_TRUE(program.waitForStarted());

    // Docked: one of its windows sits in the tray's panel.
    std::set<unsigned long> docked;
    ASSERT_TRUE(waitUntil([&] {
        docked.clear();
        const auto inTray = windowsInTray(panel);
        for (const unsigned long window : windowsOf(program.processId(), false))
            if (inTray.contains(window)) docked.insert(window);
        return !docked.empty();
    })) << "the icon did not dock";
    const QString launched =
        "Launched " + Brand::versionString(BundleInfo::load(applicationFolderOf(test::kProgram)));
    ASSERT_TRUE(waitUntil([&] { return test::logOf(program).contains(launched); }))
        << test::logOf(program).toStdString();

    // No window besides the icon.
    QTest::qWait(300);
    std::set<unsigned long> shown = windowsOf(program.processId(), true);
    for (const unsigned long window : docked) shown.erase(window);
    EXPECT_TRUE(shown.empty()) << shown.size() << " windows shown";

    const test::TempDir pictures;
    const fs::path picture = pictures / "root.png";
    ASSERT_EQ(runToEnd("import", {"-window", "root", QString::fromStdString(picture.native())}).status, 0);
    // The panel sits in the top right corner of the 1280-pixel screen.
    const QImage corner = QImage(QString::fromStdString(picture.native())).copy(1180, 0, 100, 32);
    test::saveScreenshot(corner.scaled(corner.size() * 3, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                         QStringLiteral("tray-icon"));

    // SIGTERM with nothing running ends it at once, and well.
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    tray.terminate();
    tray.waitForFinished();
}

}  // namespace
}  // namespace tamarindle
