// The command-line verbs as a shell meets them over their life: started with
// nohup from a terminal that then hangs up, sent while the program quits,
// given an option that does not exist, started where the desktop program
// cannot load, run by the hundred from a script beside a notification server.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <QDBusConnectionInterface>
#include <QProcess>
#include <gtest/gtest.h>

#include "platform/desktop/XdgDirectories.h"
#include "tests/app/shell/FakeBus.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/DesktopPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Traces.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Finished;
using test::runToEnd;
using test::RunningProgram;
using test::waitUntil;

const QString kBusName = QStringLiteral("com.tamarindle.Tamarindle");

QString program() { return test::programPath(); }
QString text(const fs::path& path) { return QString::fromStdString(path.native()); }
QProcessEnvironment offscreen() { return test::offscreenEnvironment(); }
bool nameOwned() { return RunningProgram::nameOwned(); }

fs::path historyFile() { return xdg::dataHome() / "com.tamarindle.Tamarindle" / "History.json"; }

// Ends the program that owns the name (one a verb started).
void endProgram() {
    const auto pid = QDBusConnection::sessionBus().interface()->servicePid(kBusName);
    if (pid.isValid()) ::kill(static_cast<pid_t>(pid.value()), SIGTERM);
    EXPECT_TRUE(waitUntil([] { return !nameOwned(); }));
}

// The ffmpeg processes whose command line names the path.
bool encoding(const fs::path& path) {
    for (const pid_t pid : test::processesUsing(path))
        if (test::readFile("/proc/" + std::to_string(pid) + "/comm").starts_with("ffmpeg")) return true;
    return false;
}

class VerbLife : public ::testing::Test {
protected:
    void makeLongFilm() {
        ASSERT_EQ(test::runShell("cd '" + dir.path().native() +
                                 "' && ffmpeg -v error -f lavfi -i testsrc2=duration=30:size=1280x720:rate=30"
                                 " -pix_fmt yuv420p -c:v mpeg4 -q:v 2 long.mp4"),
                  0);
    }
    // Has the program compress the long film (`caller` waits for the job),
    // then sends it SIGTERM once the job's encoder runs.
    void quitDuringAJob(RunningProgram& running, QProcess& caller) {
        caller.start("gdbus", {"call", "--session", "--timeout", "600", "--dest", kBusName, "--object-path",
                               "/com/tamarindle/Tamarindle", "--method", "com.tamarindle.Tamarindle.Actions.RunTool",
                               "compress", "['" + text(dir / "long.mp4") + "']"});
        ASSERT_TRUE(waitUntil([&] { return encoding(dir / "long.mp4"); }, 300s)) << "the job did not start";
        running.signal(SIGTERM);
    }

    test::TempDir dir;
};

// Two verbs started in the background of a terminal's shell, one under
// nohup, both converting a clip to GIF; then the terminal goes. The shell's
// end hangs up its process group: the verb that ignores the hang-up goes on
// and its GIF is written, the other ends and its job is cancelled.
TEST_F(VerbLife, NohupKeepsAVerbThroughTheHangUpOfItsTerminal) {
    for (const char* name : {"keep.mp4", "lose.mp4"})
        ASSERT_EQ(test::runShell("cd '" + dir.path().native() +
                                 "' && ffmpeg -v error -f lavfi -i testsrc2=duration=20:size=640x360:rate=25"
                                 " -pix_fmt yuv420p -c:v mpeg4 -q:v 2 " + name),
                  0);
    RunningProgram running;
    const std::string verb = test::kProgram.native();
    const std::string folder = dir.path().native();
    int terminal = -1;
    const pid_t shell = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGHUP, SIG_DFL);
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        ::execl("/bin/sh", "sh", "-c",
                "nohup \"$0\" convert --to gif keep.mp4 & \"$0\" convert --to gif lose.mp4 & wait", verb.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    // What the terminal shows is read and let go, so no write blocks.
    const auto drain = [&] {
        char buffer[4096];
        while (::read(terminal, buffer, sizeof buffer) > 0) {
        }
    };
    ASSERT_TRUE(waitUntil([&] {
        drain();
        return encoding(dir / "keep.mp4") && encoding(dir / "lose.mp4");
    }, 300s)) << "the two conversions did not start";
    ASSERT_FALSE(fs::exists(dir / "keep.gif")) << "converted before the hang-up";
    ::close(terminal);
    int status = 0;
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;

    EXPECT_TRUE(waitUntil([&] { return !encoding(dir / "lose.mp4"); })) << "the hung-up verb's job went on";
    // The verb prints its output's path into nohup.out once the job is done.
    const std::string printed = (dir / "keep.gif").native() + "\n";
    ASSERT_TRUE(waitUntil([&] { return test::readFile(dir / "nohup.out").find(printed) != std::string::npos; },
                          600s))
        << test::readFile(dir / "nohup.out");
    const Finished probed = runToEnd("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                                 text(dir / "keep.gif")});
    EXPECT_EQ(probed.output.trimmed(), "gif");
    EXPECT_FALSE(fs::exists(dir / "lose.gif"));
    EXPECT_TRUE(waitUntil(
        [] { return test::readFile(historyFile()).find(R"("state":"cancelled")") != std::string::npos; }));
}

// Whether the verb did its work (exit 0, its output there) or said in one
// line that the program quit; never that the job was cancelled, which no
// one asked for, nor anything in the bus's words.
void expectDoneOrToldOfTheQuit(QProcess& verb, int& done) {
    const QString errors = QString::fromUtf8(verb.readAllStandardError());
    const fs::path output = QString::fromUtf8(verb.readAllStandardOutput()).trimmed().toStdString();
    EXPECT_FALSE(errors.contains("cancelled")) << errors.toStdString();
    if (verb.exitCode() == 0) {
        EXPECT_EQ(errors.toStdString(), "");
        EXPECT_TRUE(fs::is_regular_file(output)) << output;
        ++done;
    } else {
        EXPECT_EQ(verb.exitCode(), 1);
        EXPECT_EQ(errors.count(u'\n'), 1) << errors.toStdString();
        EXPECT_TRUE(errors.startsWith("tamarindle: ") && errors.contains(" quit")) << errors.toStdString();
    }
    if (!output.empty()) fs::remove(output);
}

// The program is stopped with SIGTERM waiting, a verb is sent, then the
// program goes on and quits: whether its call came before the quit or
// after, the verb is done by the program that follows (the quitting program
// refuses the call, and the verb hands it to the next program), or, when the
// quit cancelled the job it had taken, says in one line that the program
// quit.
TEST_F(VerbLife, AVerbSentWhileTheProgramQuitsIsDone) {
    ASSERT_EQ(test::runShell("cd '" + dir.path().native() + "' && convert -size 32x24 gradient:red-blue a.png"), 0);
    int done = 0;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::optional<RunningProgram> running(std::in_place);
        running->stop();
        running->signal(SIGTERM);
        QProcess verb;
        verb.setProcessEnvironment(offscreen());
        verb.setWorkingDirectory(text(dir.path()));
        verb.start(program(), {"convert", "--to", "jpg", "a.png"});
        ASSERT_TRUE(verb.waitForStarted());
        // Once the verb is on the bus, its call is on its way.
        ASSERT_TRUE(waitUntil([&] {
            const auto names = QDBusConnection::sessionBus().interface()->registeredServiceNames().value();
            for (const QString& name : names)
                if (name.startsWith(u':') &&
                    QDBusConnection::sessionBus().interface()->servicePid(name).value() == verb.processId())
                    return true;
            return false;
        }, 60s));
        running->signal(SIGCONT);
        ASSERT_TRUE(waitUntil([&] { return verb.state() == QProcess::NotRunning; }, 120s));
        expectDoneOrToldOfTheQuit(verb, done);
        EXPECT_TRUE(waitUntil([&] { return running->hasEnded(); }));
        running.reset();
        endProgram();
    }
    // Most calls reach the program after its signal, and are done.
    EXPECT_GE(done, 1);
}

// Verbs sent from 0 to 200 ms after the program got SIGTERM while a job of
// its own ran: the quit cancels that job; each verb waits for the program to
// go and converts in a new one, or says in one line that the program quit
// when its call came just before the quit.
TEST_F(VerbLife, AVerbSentJustAfterSigtermConvertsInANewProgram) {
    ASSERT_EQ(test::runShell("cd '" + dir.path().native() + "' && convert -size 32x24 gradient:red-blue a.png"), 0);
    ASSERT_NO_FATAL_FAILURE(makeLongFilm());
    int done = 0;
    for (const int delay : {0, 50, 100, 150, 200}) {
        SCOPED_TRACE(delay);
        std::optional<RunningProgram> running(std::in_place);
        QProcess other;
        ASSERT_NO_FATAL_FAILURE(quitDuringAJob(*running, other));
        // The moment the verb is sent at, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        QProcess verb;
        verb.setProcessEnvironment(offscreen());
        verb.setWorkingDirectory(text(dir.path()));
        verb.start(program(), {"convert", "--to", "jpg", "a.png"});
        ASSERT_TRUE(waitUntil([&] { return verb.state() == QProcess::NotRunning; }, 300s));
        expectDoneOrToldOfTheQuit(verb, done);
        EXPECT_TRUE(waitUntil([&] { return running->hasEnded(); }));
        other.waitForFinished();
        running.reset();
        endProgram();
    }
    // Most calls reach the program after its quit began, and are done by
    // the next one; one it took just before is told of the quit.
    EXPECT_GE(done, 1);
}

// The program is started again from 0 to 200 ms after it got SIGTERM while
// a job of its own ran: the start waits for the quitting program to go and
// becomes the program, never saying it could not reach the one on its way
// out.
TEST_F(VerbLife, AStartWhileTheProgramQuitsBecomesTheNextProgram) {
    ASSERT_NO_FATAL_FAILURE(makeLongFilm());
    for (const int delay : {0, 100, 200}) {
        SCOPED_TRACE(delay);
        std::optional<RunningProgram> running(std::in_place);
        QProcess other;
        ASSERT_NO_FATAL_FAILURE(quitDuringAJob(*running, other));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        QProcess start;
        start.setProcessEnvironment(offscreen());
        start.start(program(), {});
        ASSERT_TRUE(start.waitForStarted());
        const auto owner = [] {
            return QDBusConnection::sessionBus().interface()->servicePid(kBusName).value();
        };
        EXPECT_TRUE(waitUntil([&] {
            return start.state() == QProcess::NotRunning || owner() == static_cast<uint>(start.processId());
        }, 300s));
        EXPECT_EQ(start.state(), QProcess::Running) << start.readAllStandardError().toStdString();
        EXPECT_TRUE(waitUntil([&] { return running->hasEnded(); }));
        other.waitForFinished();
        running.reset();
        start.terminate();
        EXPECT_TRUE(start.waitForFinished(60000));
        const std::string errors = start.readAllStandardError().toStdString();
        EXPECT_EQ(errors.find("Could not reach"), std::string::npos) << errors;
        EXPECT_TRUE(waitUntil([] { return !nameOwned(); }));
    }
}

// An option that is none of the program's is wrong usage, said on standard
// error, and nothing is started or opened.
TEST_F(VerbLife, AnUnknownOptionIsWrongUsage) {
    for (const QStringList& arguments : {QStringList{"-V"}, QStringList{"a.png", "--verbose"}}) {
        const Finished run = runToEnd(program(), arguments, dir.path(), offscreen());
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.errors.startsWith("tamarindle: unknown option \u201c" + arguments.last() + "\u201d\nUsage: "))
            << run.errors.toStdString();
        EXPECT_EQ(run.output, "");
        EXPECT_FALSE(nameOwned());
    }
}

// The desktop program cannot load a Qt library: the verb says what the
// dynamic loader said.
TEST_F(VerbLife, AVerbSaysWhyTheProgramDidNotStart) {
    dir.write("libQt6Widgets.so.6", "");
    auto environment = offscreen();
    environment.insert("LD_LIBRARY_PATH", text(dir.path()));
    const Finished shown = runToEnd(program(), {"show"}, dir.path(), environment, 120s);
    EXPECT_EQ(shown.status, 1);
    EXPECT_TRUE(shown.errors.startsWith("tamarindle: Tamarindle did not start.\n")) << shown.errors.toStdString();
    EXPECT_TRUE(shown.errors.contains("error while loading shared libraries: ") &&
                shown.errors.contains("libQt6Widgets.so.6: file too short"))
        << shown.errors.toStdString();
    EXPECT_FALSE(nameOwned());
}

// A session bus the verb cannot use (none at the address, one that refuses
// the verb's greeting, one that sends what cannot be read) is said to be out
// of reach, and nothing is started.
TEST_F(VerbLife, AVerbOnABusItCannotUseSaysSo) {
    enum class Bus { none, refusing, malformed };
    for (const Bus kind : {Bus::none, Bus::refusing, Bus::malformed}) {
        SCOPED_TRACE(static_cast<int>(kind));
        test::FakeBus fake;
        std::thread served([&fake, kind] {
            if (kind == Bus::none || !fake.accept()) return;
            if (kind == Bus::refusing) {
                fake.send("REJECTED EXTERNAL\r\n");
            } else {
                fake.send("OK 0123456789abcdef0123456789abcdef\r\n");
                fake.receive();
                fake.receive();
                fake.send(std::string(16, 'x'));
            }
            fake.waitForClose();
        });
        auto environment = offscreen();
        environment.insert("DBUS_SESSION_BUS_ADDRESS",
                           kind == Bus::none ? "unix:path=/nonexistent/bus" : QString::fromStdString(fake.address()));
        const Finished shown = runToEnd(program(), {"show"}, dir.path(), environment);
        served.join();
        EXPECT_EQ(shown.status, 1);
        EXPECT_EQ(shown.errors, "tamarindle: Tamarindle needs a D-Bus session bus, and none could be reached.\n");
        EXPECT_FALSE(nameOwned());
    }
}

// A hundred verbs from a script, with "Notify me when work finishes" on and
// a notification server there: each prints its result, none is announced on
// the desktop, and the notification server is not even asked about. A call
// of another program still is announced. The conversions fail: a failure is
// announced even while the program's own window has the focus, as it has
// here with no tray to live in.
TEST_F(VerbLife, AScriptsVerbsPostNoNotifications) {
    const test::DesktopPeer peer;
    test::writeProgramSettings(R"({"hasCompletedOnboarding": true, "notifyWhenDone": true, "revealWhenDone": false})");
    {
        std::ofstream damaged(dir / "a.png");
        damaged << "not a picture";
    }
    RunningProgram running;
    const Finished script = runToEnd(
        "/bin/sh",
        {"-c", "for i in $(seq 100); do \"$0\" convert --to jpg a.png; [ $? -eq 1 ] || exit 2; done", program()},
        dir.path(), offscreen(), 900s);
    EXPECT_EQ(script.status, 0) << script.errors.toStdString();
    EXPECT_EQ(script.errors.count(QStringLiteral("This image is damaged")), 100) << script.errors.toStdString();

    const Finished other =
        runToEnd("gdbus", {"call", "--session", "--timeout", "600", "--dest", kBusName, "--object-path",
                           "/com/tamarindle/Tamarindle", "--method", "com.tamarindle.Tamarindle.Actions.ConvertFiles",
                           "['" + text(dir / "a.png") + "']", "'jpg'"},
                 {}, QProcessEnvironment::systemEnvironment(), 120s);
    EXPECT_TRUE(other.errors.contains("com.tamarindle.Tamarindle.Error.Failed")) << other.errors.toStdString();
    const auto notified = peer.waitForCalls("Notify", 1);
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified.front()[3].toString(), QStringLiteral("Couldn\u2019t finish Convert to JPG"));
    // Asked about once, for the other program's job alone.
    EXPECT_EQ(peer.callsOf("GetCapabilities").size(), 1u);
    peer.sync();
    EXPECT_EQ(peer.callsOf("Notify").size(), 1u);
}

}  // namespace
}  // namespace tamarindle
