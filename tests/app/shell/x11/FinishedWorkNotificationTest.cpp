// The real program on an X server of its own with trayer and a recording
// notification server, with "Notify me when work finishes in the
// background" on: a finished conversion is notified while none of the
// program's windows has the focus, also once its main window has been shown
// and closed, and not while its window has the focus (failures always are).
// With it off, a failure shows the Activity section without taking the
// keyboard focus from another program.

#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <gtest/gtest.h>

#include "app/shell/Brand.h"
#include "core/ApplicationFolder.h"
#include "platform/desktop/BundleInfo.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/DesktopPeer.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::runToEnd;
using test::waitUntil;

bool xdotool(const QStringList& arguments) { return runToEnd("xdotool", arguments).status == 0; }

// The visible window of the process with exactly that title (xdotool's
// search ignores case, and the tray icon's window is called "tamarindle");
// empty when none.
QString windowOf(qint64 pid, const QString& title) {
    const QString found =
        runToEnd("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid), "--name", "^" + title + "$"})
            .output;
    for (const QString& window : found.split('\n', Qt::SkipEmptyParts))
        if (runToEnd("xdotool", {"getwindowname", window}).output.trimmed() == title) return window.trimmed();
    return {};
}

// The window the window manager calls active, as a decimal id.
QString activeWindow() { return runToEnd("xdotool", {"getactivewindow"}).output.trimmed(); }

struct TrayedProgram {
    explicit TrayedProgram(bool notify = true) {
        EXPECT_TRUE(test::haveProgram("trayer"));
        tray.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
        EXPECT_TRUE(xdotool({"search", "--sync", "--name", "^panel$"}));
        test::writeProgramSettings(std::string(R"({"hasCompletedOnboarding": true, "notifyWhenDone": )") +
                                   (notify ? "true" : "false") + R"(, "revealWhenDone": false})");
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setReadChannel(QProcess::StandardError);
        process.start(QString::fromStdString(test::kProgram.native()), {"--autostart"});
        EXPECT_TRUE(process.waitForStarted());
        const QString launched =
            "Launched " + Brand::versionString(BundleInfo::load(applicationFolderOf(test::kProgram)));
        EXPECT_TRUE(waitUntil([&] { return test::logOf(process).contains(launched); }))
            << test::logOf(process).toStdString();
    }
    ~TrayedProgram() {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        process.waitForFinished();
        for (QProcess* other : {&window, &tray}) {
            other->terminate();
            other->waitForFinished();
        }
    }

    // Converts the file to JPG as another program asks for it over the bus,
    // waiting for the running program's job; the exit status. (The
    // command-line verbs print what their jobs come to, which are not
    // announced.)
    int convert(const fs::path& file) {
        return runToEnd("gdbus",
                        {"call", "--session", "--timeout", "600", "--dest", "com.tamarindle.Tamarindle",
                         "--object-path", "/com/tamarindle/Tamarindle", "--method",
                         "com.tamarindle.Tamarindle.Actions.ConvertFiles",
                         "['" + QString::fromStdString(file.native()) + "']", "'jpg'"},
                        {}, QProcessEnvironment::systemEnvironment(), std::chrono::seconds(60))
            .status;
    }

    // Another program's window, given the focus; its id.
    QString focusAnotherProgram() {
        if (window.state() == QProcess::NotRunning) {
            window.start("xmessage", {"-geometry", "+200+200", "Another program"});
            EXPECT_TRUE(waitUntil([&] { return !windowOf(window.processId(), "xmessage").isEmpty(); }));
        }
        const QString id = windowOf(window.processId(), "xmessage");
        EXPECT_TRUE(xdotool({"windowactivate", "--sync", id}));
        EXPECT_TRUE(waitUntil([&] { return activeWindow() == id; }));
        return id;
    }

    QProcess tray;
    QProcess process;
    QProcess window;
};

void saveScreen(const QString& name) {
    const test::TempDir pictures;
    const fs::path picture = pictures / "root.png";
    ASSERT_EQ(runToEnd("import", {"-window", "root", QString::fromStdString(picture.native())}).status, 0);
    test::saveScreenshot(QImage(QString::fromStdString(picture.native())), name);
}

// The titles of the notifications so far.
std::vector<std::string> notifiedTitles(const test::DesktopPeer& peer) {
    std::vector<std::string> titles;
    for (const QJsonArray& call : peer.callsOf("Notify")) titles.push_back(call[3].toString().toStdString());
    return titles;
}

TEST(FinishedWorkNotification, ComesWheneverNoneOfTheProgramsWindowsHasTheFocus) {
    const test::DesktopPeer peer;
    TrayedProgram program;
    const test::TempDir folder;
    ASSERT_EQ(runToEnd("convert", {"-size", "24x16", "gradient:red-blue",
                                   QString::fromStdString((folder / "a.png").native())})
                  .status,
              0);
    // Not a PNG: its conversion fails.
    folder.write("damaged.png", "not a picture");
    const std::string converted = "Convert to JPG";
    const std::string failed = "Couldn\u2019t finish Convert to JPG";
    using Titles = std::vector<std::string>;

    // No window was ever shown.
    program.focusAnotherProgram();
    ASSERT_EQ(program.convert(folder / "a.png"), 0);
    peer.waitForCalls("Notify", 1);
    EXPECT_EQ(notifiedTitles(peer), Titles{converted});

    // The main window shown and given the focus: a success is not notified;
    // a failure after it is, so the success had its turn before.
    ASSERT_EQ(runToEnd(QString::fromStdString(test::kProgram.native()), {"show"}).status, 0);
    QString main;
    ASSERT_TRUE(waitUntil([&] { return !(main = windowOf(program.process.processId(), Brand::appName())).isEmpty(); }));
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", main}));
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == main; }));
    saveScreen("finished-work-main-window-focused");
    ASSERT_EQ(program.convert(folder / "a.png"), 0);
    EXPECT_NE(program.convert(folder / "damaged.png"), 0);
    peer.waitForCalls("Notify", 2);
    EXPECT_EQ(notifiedTitles(peer), (Titles{converted, failed}));

    // Closed with Ctrl+W, another program's window focused: notified again.
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+w"}));
    ASSERT_TRUE(waitUntil([&] { return windowOf(program.process.processId(), Brand::appName()).isEmpty(); }))
        << "the main window stayed";
    program.focusAnotherProgram();
    saveScreen("finished-work-main-window-closed");
    ASSERT_EQ(program.convert(folder / "a.png"), 0);
    peer.waitForCalls("Notify", 3);
    EXPECT_EQ(notifiedTitles(peer), (Titles{converted, failed, converted}))
        << test::logOf(program.process).toStdString();

    // And with no window focused at all.
    ASSERT_TRUE(xdotool({"windowminimize", "--sync", activeWindow()}));
    ASSERT_EQ(program.convert(folder / "a.png"), 0);
    peer.waitForCalls("Notify", 4);
    EXPECT_EQ(notifiedTitles(peer), (Titles{converted, failed, converted, converted}));
}

// The window that has the keyboard focus, as a decimal id.
QString focusedWindow() { return runToEnd("xdotool", {"getwindowfocus"}).output.trimmed(); }

// Notifications off: a failed job shows the Activity section, the main
// window mapped anew each time after it was closed, and the other program
// keeps the keyboard focus every time.
TEST(FinishedWorkNotification, OffAFailureShowsActivityWithoutTakingTheFocus) {
    const test::DesktopPeer peer;
    TrayedProgram program(false);
    const test::TempDir folder;
    folder.write("damaged.png", "not a picture");
    const QString activity = "Activity \u2014 " + Brand::appName();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const QString other = program.focusAnotherProgram();
        EXPECT_NE(program.convert(folder / "damaged.png"), 0);
        QString shown;
        ASSERT_TRUE(waitUntil([&] { return !(shown = windowOf(program.process.processId(), activity)).isEmpty(); }))
            << test::logOf(program.process).toStdString();
        if (round == 0) saveScreen("failure-activity-without-focus");
        EXPECT_EQ(focusedWindow(), other);
        EXPECT_EQ(activeWindow(), other);
        // Closed as the user closes it: focused, then Ctrl+W.
        ASSERT_TRUE(xdotool({"windowactivate", "--sync", shown}));
        ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+w"}));
        ASSERT_TRUE(waitUntil([&] { return windowOf(program.process.processId(), activity).isEmpty(); }));
    }
    EXPECT_TRUE(peer.callsOf("Notify").empty());
}

}  // namespace
}  // namespace tamarindle
