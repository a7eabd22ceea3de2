#pragma once

// The staged program under an X server of its own, as a user meets the
// editors: files handed over the bus, tools picked in the action picker, the
// controls found by their accessible names over the accessibility bus and
// driven by X input.

#include <QFile>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <optional>
#include <vector>
#include <gtest/gtest.h>

#include "platform/desktop/XdgDirectories.h"
#include "tests/BuildPaths.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"

namespace tamarindle::test {

inline const QString kAtspiFinder = QStringLiteral(TAMARINDLE_SOURCE_DIR "/tests/support/atspi-find");

// The whole screen as build/screenshots/<name>.png.
inline void saveScreen(const QString& name) {
    const TempDir pictures;
    const auto picture = pictures / "root.png";
    ASSERT_EQ(runToEnd("import", {"-window", "root", QString::fromStdString(picture.native())}).status, 0);
    saveScreenshot(QImage(QString::fromStdString(picture.native())), name);
}

// A control the program shows, found over the accessibility bus.
struct Control {
    QRect rect;
    QString name;
};

// The program's control of that AT-SPI role and name, waiting up to 30 s;
// atspi-find's options (--window TITLE, --enabled, --regex) narrow it.
inline std::optional<Control> find(const QString& role, const QString& name, QStringList options = {}) {
    options << QStringLiteral("--timeout") << QStringLiteral("30") << QStringLiteral("tamarindle") << role << name;
    const auto found = runToEnd(kAtspiFinder, options, {}, QProcessEnvironment::systemEnvironment(),
                                std::chrono::seconds(40));
    if (found.status != 0) {
        ADD_FAILURE() << "no " << role.toStdString() << " " << name.toStdString() << ": "
                      << found.errors.toStdString();
        saveScreen("editor-program-missing-control");
        return std::nullopt;
    }
    const QStringList words = found.output.trimmed().split(' ');
    if (words.size() < 5) return std::nullopt;
    return Control{QRect(words[0].toInt(), words[1].toInt(), words[2].toInt(), words[3].toInt()),
                   words.mid(4).join(' ')};
}

// Clicks the control `times` times. No --sync: xdotool waits for a move
// that never comes when the pointer is there already.
inline void click(const Control& control, int times = 1) {
    const QPoint centre = control.rect.center();
    ASSERT_EQ(runToEnd("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "sleep",
                                   "0.1", "click", "--repeat", QString::number(times), "--delay", "150", "1"})
                  .status,
              0);
}

// Turns the mouse wheel down over the control, as a user scrolls to what
// lies below.
inline void scrollDown(const Control& over, int notches) {
    const QPoint centre = over.rect.center();
    ASSERT_EQ(runToEnd("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "sleep",
                                   "0.1", "click", "--repeat", QString::number(notches), "--delay", "50", "5"})
                  .status,
              0);
}

// Picks a tool in the action picker titled `picker` (any window when
// empty). With `above`, the tool's tile lies below the first rows: the wheel
// turns over that tile first.
inline void pickTool(const QString& picker, const QString& tool, const QString& above = {}) {
    const QStringList inPicker = picker.isEmpty() ? QStringList() : QStringList{"--window", picker};
    if (!above.isEmpty()) {
        const auto first = find("push button", above, inPicker);
        ASSERT_TRUE(first);
        scrollDown(*first, 10);
    }
    const auto tile = find("push button", tool, inPicker);
    ASSERT_TRUE(tile);
    click(*tile);
}

// A left-button drag by X input from the control's centre, in `steps`
// pointer moves.
inline void drag(const Control& control, QPoint travel, int steps = 4) {
    const QPoint from = control.rect.center();
    ASSERT_EQ(runToEnd("xdotool", {"mousemove", "--sync", QString::number(from.x()), QString::number(from.y()),
                                   "mousedown", "1"})
                  .status,
              0);
    // In steps, as a hand moves, and released where the last one ends (a
    // synced move to where the pointer is waits for an event that never
    // comes).
    for (int step = 1; step <= steps; ++step) {
        const QPoint at = from + travel * step / steps;
        ASSERT_EQ(runToEnd("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())})
                      .status,
                  0);
    }
    ASSERT_EQ(runToEnd("xdotool", {"mouseup", "1"}).status, 0);
}

inline void keys(const QStringList& names) {
    ASSERT_EQ(runToEnd("xdotool", QStringList{"key", "--delay", "80"} + names).status, 0);
}

// Whether a window of exactly that title is shown.
inline bool windowShown(const QString& title) {
    QString pattern;
    for (const QChar c : title) pattern += (QStringLiteral(".[]()*+?{}|^$\\").contains(c) ? "\\" : "") + QString(c);
    return !runToEnd("xdotool", {"search", "--onlyvisible", "--name", "^" + pattern + "$"}).output.trimmed().isEmpty();
}

// Waits up to 30 s for the window of that title to have the keyboard.
inline bool waitActive(const QString& title) {
    return waitUntil([&] { return runToEnd("xdotool", {"getactivewindow", "getwindowname"}).output.trimmed() == title; },
                     std::chrono::seconds(30));
}

// The staged program on the test's bus and X server, registered with the
// accessibility bus, as a user who has seen the welcome tour.
class EditorProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(xdg::configHome() / "com.tamarindle.Tamarindle");
        QFile defaults(
            QString::fromStdString((xdg::configHome() / "com.tamarindle.Tamarindle/defaults.json").native()));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"hasCompletedOnboarding": true})");
        defaults.close();
        // The program registers with the accessibility bus only when that
        // bus is running as it starts.
        ASSERT_EQ(runToEnd("gdbus", {"call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                     "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"})
                      .status,
                  0);
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        // The editors' workspaces go there.
        environment.insert("TMPDIR", QString::fromStdString(temporary.path().native()));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QString::fromStdString(kProgram.native()), {});
        ASSERT_TRUE(program.waitForStarted());
    }

    // A desktop session ends the program with SIGTERM: it closes cleanly,
    // with its windows and their accessibility interfaces still registered.
    void TearDown() override {
        program.terminate();
        // A sanitizer build scans its whole heap for leaks as it ends, which
        // takes a while on a busy machine.
        const bool ended = program.waitForFinished(60000);
        if (!ended) program.kill();
        program.waitForFinished();
        EXPECT_TRUE(ended) << "the program did not end on SIGTERM";
        // Not its exit code: the sanitizer build ends with 1 for leaks in
        // libraries the player loads and unloads (audio, GL).
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "the program crashed on SIGTERM";
    }

    // Hands the files over in one call, as a file manager opens or drops a
    // selection.
    bool open(const std::vector<std::filesystem::path>& files) {
        QStringList urls;
        for (const auto& file : files) urls << "'file://" + QString::fromStdString(file.native()) + "'";
        return waitUntil(
            [&] {
                return runToEnd("gdbus", {"call", "--session", "--dest", "com.tamarindle.Tamarindle",
                                          "--object-path", "/com/tamarindle/Tamarindle", "--method",
                                          "org.freedesktop.Application.Open", "[" + urls.join(',') + "]", "{}"})
                           .status == 0;
            },
            std::chrono::seconds(20));
    }

    // The program's temporary folder.
    const test::TempDir temporary;
    QProcess program;
};

}  // namespace tamarindle::test
