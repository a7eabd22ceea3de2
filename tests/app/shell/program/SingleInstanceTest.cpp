// The real program on the test's own bus, beside a primary of the test's
// own: the program's ApplicationService, here, noting what it is handed.

#include <algorithm>
#include <memory>

#include <QDBusConnectionInterface>
#include <QProcess>
#include <gtest/gtest.h>

#include "platform/desktop/ApplicationService.h"
#include "platform/desktop/XdgDirectories.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::Finished;
using test::kDesktopProgram;
using test::kProgram;
using test::kStagedEntry;
using test::runToEnd;
using Paths = std::vector<std::string>;

class TestPrimary {
public:
    TestPrimary() {
        service_.setHandlers({
            .activate =
                [this](const ActivationToken& token) {
                    ++activations;
                    tokens.push_back(token);
                },
            .open =
                [this](const std::vector<FileUrl>& files, const ActivationToken& token) {
                    Paths paths;
                    for (const FileUrl& file : files) paths.push_back(file.native());
                    opened.push_back(paths);
                    tokens.push_back(token);
                },
        });
        const auto start = service_.start(QDBusConnection::sessionBus(), {});
        EXPECT_EQ(start.outcome, ApplicationService::Start::Outcome::primary) << start.error.toStdString();
    }
    ~TestPrimary() { QDBusConnection::sessionBus().interface()->unregisterService(ApplicationService::busName); }

    int activations = 0;
    std::vector<Paths> opened;
    // The launcher's token of each request, in order.
    std::vector<ActivationToken> tokens;

private:
    ApplicationService service_;
};

// Nothing of the program's own state was made: no settings, no history, no
// recent files.
void expectUntouchedState() {
    EXPECT_FALSE(fs::exists(xdg::configHome() / "com.tamarindle.Tamarindle"));
    EXPECT_FALSE(fs::exists(xdg::dataHome() / "com.tamarindle.Tamarindle"));
    EXPECT_FALSE(fs::exists(xdg::dataHome() / "recently-used.xbel"));
}

QString program() { return QString::fromStdString(kProgram.native()); }

TEST(SingleInstance, ALaterStartHandsItsFilesOverInOrder) {
    TestPrimary primary;
    test::TempDir elsewhere;
    // Through a shell, so a name that is not UTF-8 reaches the program as
    // its bytes.
    const Finished started = runToEnd(
        "/bin/sh", {"-c", "exec \"$0\" ./a.png 'b c.jpg' \"$(printf '\\377.png')\" ../up.pdf", program()},
        elsewhere.path());
    EXPECT_EQ(started.status, 0) << started.errors.toStdString();
    const std::string folder = elsewhere.path().native();
    const std::string parent = elsewhere.path().parent_path().native();
    EXPECT_EQ(primary.opened, (std::vector<Paths>{
                                  {folder + "/a.png", folder + "/b c.jpg", folder + "/\xff.png", parent + "/up.pdf"}}));
    EXPECT_EQ(primary.activations, 0);
    expectUntouchedState();

    // Without files it brings the running program forward.
    EXPECT_EQ(runToEnd(program(), {}).status, 0);
    EXPECT_EQ(primary.activations, 1);
    EXPECT_EQ(primary.opened.size(), 1u);
    expectUntouchedState();
}

TEST(SingleInstance, ALaterStartPassesItsLaunchersTokenOn) {
    TestPrimary primary;
    auto launched = QProcessEnvironment::systemEnvironment();
    launched.insert("DESKTOP_STARTUP_ID", "launcher-42-host-tamarindle-0_TIME1234");
    launched.insert("XDG_ACTIVATION_TOKEN", "wayland-token-7");
    const ActivationToken token{.startupId = "launcher-42-host-tamarindle-0_TIME1234",
                                .activationToken = "wayland-token-7"};
    EXPECT_EQ(runToEnd(program(), {}, {}, launched).status, 0);
    EXPECT_EQ(runToEnd(program(), {"/tmp/a.png"}, {}, launched).status, 0);
    // A start from a shell has none.
    auto plain = QProcessEnvironment::systemEnvironment();
    plain.remove("DESKTOP_STARTUP_ID");
    plain.remove("XDG_ACTIVATION_TOKEN");
    EXPECT_EQ(runToEnd(program(), {}, {}, plain).status, 0);
    EXPECT_EQ(primary.tokens, (std::vector<ActivationToken>{token, token, {}}));
}

TEST(SingleInstance, LaunchersAndOtherCallersReachTheRunningProgram) {
    TestPrimary primary;
    test::TempDir elsewhere;
    const QString entry = QString::fromStdString(kStagedEntry.native());
    const Finished launched = runToEnd("gio", {"launch", entry, "a.png", "b c.jpg"}, elsewhere.path());
    EXPECT_EQ(launched.status, 0) << launched.errors.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !primary.opened.empty(); }));
    const std::string folder = elsewhere.path().native();
    EXPECT_EQ(primary.opened.back(), (Paths{folder + "/a.png", folder + "/b c.jpg"}));

    // The interface itself: only file URLs count.
    const Finished called =
        runToEnd("gdbus", {"call", "--session", "--dest", "com.tamarindle.Tamarindle", "--object-path",
                           "/com/tamarindle/Tamarindle", "--method", "org.freedesktop.Application.Open",
                           "['file:///tmp/b%20c.jpg', 'https://example.com/a.png', 'file:///tmp/%FF.png']", "{}"});
    EXPECT_EQ(called.status, 0) << called.errors.toStdString();
    EXPECT_EQ(primary.opened.back(), (Paths{"/tmp/b c.jpg", "/tmp/\xff.png"}));
    EXPECT_EQ(primary.opened.size(), 2u);
}

// A file opened from a file manager while the program runs is handed over
// by the program users run itself, as the verbs are: the dynamic loader's
// own record shows that it loaded nothing once started, neither Qt nor the
// desktop program nor any library of its own.
TEST(SingleInstance, ALaterStartLoadsNoneOfTheDesktopProgramsLibraries) {
    TestPrimary primary;
    for (const QStringList& arguments : {QStringList{"/tmp/a.png"}, QStringList{}}) {
        auto traced = QProcessEnvironment::systemEnvironment();
        traced.insert("LD_DEBUG", "files");
        const Finished started = runToEnd(program(), arguments, {}, traced);
        EXPECT_EQ(started.status, 0) << started.errors.toStdString();
        ASSERT_TRUE(started.errors.contains("libc.so")) << "no record of the loader";
        EXPECT_FALSE(started.errors.contains("dynamically loaded")) << started.errors.toStdString();
        EXPECT_FALSE(started.errors.contains(QString::fromStdString(kDesktopProgram.native())));
        for (const char* library : {"libQt6", "libavcodec.so", "libmpv.so", "libpoppler"})
            EXPECT_FALSE(started.errors.contains(QLatin1String(library))) << library;
    }
    EXPECT_EQ(primary.opened, (std::vector<Paths>{{"/tmp/a.png"}}));
    EXPECT_EQ(primary.activations, 1);
}

// With no program running, starts that meet each other still leave one: the
// first to take the bus name stays, and the others hand their files to it.
TEST(SingleInstance, StartsThatMeetLeaveOneProgram) {
    auto offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert("QT_QPA_PLATFORM", "offscreen");
    std::vector<std::unique_ptr<QProcess>> starts;
    for (const char* file : {"/tmp/a.png", "/tmp/b.png", "/tmp/c.png"}) {
        starts.push_back(std::make_unique<QProcess>());
        starts.back()->setProcessEnvironment(offscreen);
        starts.back()->start(program(), {QString::fromLatin1(file)});
    }
    const auto names = QDBusConnection::sessionBus().interface();
    const auto ended = [&] {
        return std::count_if(starts.begin(), starts.end(),
                             [](const auto& start) { return start->state() == QProcess::NotRunning; });
    };
    ASSERT_TRUE(test::waitUntil([&] { return ended() == 2 && names->isServiceRegistered(ApplicationService::busName); },
                                std::chrono::seconds(60)));
    const auto owner = names->servicePid(ApplicationService::busName);
    ASSERT_TRUE(owner.isValid());
    for (const auto& start : starts) {
        if (start->state() == QProcess::NotRunning) {
            EXPECT_EQ(start->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(start->exitCode(), 0) << start->readAllStandardError().toStdString();
        } else {
            EXPECT_EQ(static_cast<uint>(start->processId()), owner.value());
            start->terminate();
            EXPECT_TRUE(start->waitForFinished(test::kPatience.count()));
        }
    }
}

TEST(SingleInstance, ArgumentsWithoutAFileAreRefused) {
    TestPrimary primary;
    const Finished started = runToEnd(program(), {"https://example.com/a.png", ""});
    EXPECT_EQ(started.status, 1);
    EXPECT_EQ(started.errors.trimmed(), "No files were provided.");
    QCoreApplication::processEvents();
    EXPECT_TRUE(primary.opened.empty());
    EXPECT_EQ(primary.activations, 0);
}

TEST(SingleInstance, WithoutASessionBusItSaysSo) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    const Finished started = runToEnd(program(), {}, {}, environment);
    EXPECT_EQ(started.status, 1);
    EXPECT_TRUE(started.errors.contains("Tamarindle needs a D-Bus session bus, and none could be reached"))
        << started.errors.toStdString();
    expectUntouchedState();
}

}  // namespace
}  // namespace tamarindle
