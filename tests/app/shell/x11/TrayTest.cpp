// The real program on an X server of its own with trayer, Debian's XEmbed
// system tray, as a user meets it after the welcome tour: its icon on dark
// and light panels, and its menu.

#include <unistd.h>

#include <csignal>
#include <set>

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "app/shell/Brand.h"
#include "core/ApplicationFolder.h"
#include "platform/desktop/BundleInfo.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/Contrast.h"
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

// A window's place on the screen, as xwininfo gives it.
QRect screenRectOf(const QString& window) {
    const QString info = runToEnd("xwininfo", {"-id", window}).output;
    const auto value = [&](const char* name) {
        const QRegularExpression field(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
        return field.match(info).captured(1).toInt();
    };
    return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")};
}

// trayer at the top right of the screen, and the program after its tour,
// its icon docked there: started as the session starts it at login, or as a
// person does from a launcher or a terminal.
struct DockedProgram {
    // The panel in the desktop theme's colour, or in one given ("0x202020").
    void start(const QString& panelColour = {}, bool atLogin = true) {
        ASSERT_TRUE(test::haveProgram("trayer"));
        test::writeProgramSettings(R"({"hasCompletedOnboarding": true})");

        QStringList look{"--tint", "0xdcdcdc", "--transparent", "false"};
        // A fully opaque tint paints the panel in that colour.
        if (!panelColour.isEmpty()) look = {"--tint", panelColour, "--transparent", "true", "--alpha", "0"};
        tray.start("trayer", QStringList{"--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                                         "24", "--SetDockType", "true"} +
                                 look);
        ASSERT_TRUE(waitUntil([&] {
            panel = runToEnd("xdotool", {"search", "--name", "^panel$"}).output.section('\n', 0, 0).trimmed();
            return !panel.isEmpty();
        }));

        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.setReadChannel(QProcess::StandardError);
        program.start(QString::fromStdString(test::kProgram.native()),
                      atLogin ? QStringList{"--autostart"} : QStringList{});
        ASSERT_TRUE(program.waitForStarted());

        // Docked: one of its windows sits in the tray's panel.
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
    }

    ~DockedProgram() {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        tray.terminate();
        tray.waitForFinished();
    }

    // The program's visible windows besides its icon.
    std::set<unsigned long> shownWindows() {
        std::set<unsigned long> shown = windowsOf(program.processId(), true);
        for (const unsigned long window : docked) shown.erase(window);
        return shown;
    }

    // The top right corner of the screen, where the panel sits, enlarged;
    // and the whole screen as it was.
    QImage saveTopRight(const QString& name, int height) {
        const test::TempDir pictures;
        const fs::path picture = pictures / "root.png";
        EXPECT_EQ(runToEnd("import", {"-window", "root", QString::fromStdString(picture.native())}).status, 0);
        const QImage image(QString::fromStdString(picture.native()));
        const QImage corner = image.copy(image.width() - 480, 0, 480, height);
        test::saveScreenshot(corner.scaled(corner.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation), name);
        return image;
    }

    QProcess tray;
    QString panel;
    QProcess program;
    std::set<unsigned long> docked;
};

TEST(Tray, AfterTheTourTheProgramLivesInTheTrayAlone) {
    DockedProgram f;
    f.start();
    if (testing::Test::HasFatalFailure()) return;

    // No window besides the icon.
    QTest::qWait(300);
    EXPECT_TRUE(f.shownWindows().empty()) << f.shownWindows().size() << " windows shown";
    f.saveTopRight(QStringLiteral("tray-icon"), 32);

    // SIGTERM with nothing running ends it at once, and well.
    ::kill(static_cast<pid_t>(f.program.processId()), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return f.program.state() == QProcess::NotRunning; }));
    EXPECT_EQ(f.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(f.program.exitCode(), 0);
}

// A desktop may hide tray icons (GNOME does): a person who starts the
// program sees its main window beside the icon.
TEST(Tray, APersonsStartShowsTheMainWindow) {
    DockedProgram f;
    f.start({}, false);
    if (testing::Test::HasFatalFailure()) return;
    std::set<unsigned long> shown;
    ASSERT_TRUE(waitUntil([&] {
        shown = f.shownWindows();
        return !shown.empty();
    })) << "no window";
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(runToEnd("xdotool", {"getwindowname", QString::number(*shown.begin())}).output.trimmed(),
              Brand::appName());
    f.saveTopRight(QStringLiteral("tray-person-start"), 720);
}

// Trays do not recolour an application's icon: on a dark panel (GNOME's top
// bar is black) and on a light one alike, the icon keeps a contrast of at
// least 3:1 with the panel, measured on the screen.
TEST(Tray, TheIconReadsOnDarkAndLightPanels) {
    struct Case {
        const char* name;
        QString tint;
        QColor panel;
    };
    const Case cases[] = {{"dark", "0x202020", QColor(0x20, 0x20, 0x20)},
                          {"light", "0xf0f0f0", QColor(0xf0, 0xf0, 0xf0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DockedProgram f;
        f.start(c.tint);
        if (testing::Test::HasFatalFailure()) return;
        const QRect icon = screenRectOf(QString::number(*f.docked.begin()));
        ASSERT_FALSE(icon.isEmpty());
        // Drawn once it is docked.
        QImage screen;
        QColor ink;
        ASSERT_TRUE(waitUntil([&] {
            screen = f.saveTopRight(QStringLiteral("tray-icon-%1-panel").arg(c.name), 32);
            ink = test::inkOn(screen, icon, screen.pixelColor(icon.topLeft()));
            return ink.isValid();
        }));
        // The panel as trayer painted it, and as asked for.
        const QColor shown = screen.pixelColor(icon.topLeft());
        const double measured = test::contrastRatio(ink, shown), nominal = test::contrastRatio(ink, c.panel);
        std::printf("tray icon on the %s panel %s (on screen %s): ink %s, contrast %.2f:1 (%.2f:1 on screen)\n",
                    c.name, c.panel.name().toUtf8().constData(), shown.name().toUtf8().constData(),
                    ink.name().toUtf8().constData(), nominal, measured);
        EXPECT_GE(nominal, 3.0);
        EXPECT_GE(measured, 3.0);
    }
}

TEST(Tray, EitherClickOpensTheMenuWhoseLastItemQuits) {
    DockedProgram f;
    f.start();
    if (testing::Test::HasFatalFailure()) return;
    const QString icon = QString::number(*f.docked.begin());
    for (const char* button : {"3", "1"}) {
        SCOPED_TRACE(button);
        ASSERT_EQ(runToEnd("xdotool", {"mousemove", "--window", icon, "6", "6", "click", button}).status, 0);
        ASSERT_TRUE(waitUntil([&] { return !f.shownWindows().empty(); })) << "no menu";
        if (std::string(button) == "1") break;
        ASSERT_EQ(runToEnd("xdotool", {"key", "Escape"}).status, 0);
        ASSERT_TRUE(waitUntil([&] { return f.shownWindows().empty(); })) << "the menu stayed";
    }
    QTest::qWait(200);
    f.saveTopRight(QStringLiteral("tray-menu"), 220);

    // Up from no item reaches the last one: "Quit <name>", and with nothing
    // running the program ends.
    ASSERT_EQ(runToEnd("xdotool", {"key", "Up", "Return"}).status, 0);
    ASSERT_TRUE(waitUntil([&] { return f.program.state() == QProcess::NotRunning; }));
    EXPECT_EQ(f.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(f.program.exitCode(), 0);
}

}  // namespace
}  // namespace tamarindle
