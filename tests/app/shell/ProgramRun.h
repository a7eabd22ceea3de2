#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "platform/desktop/AtomicFile.h"
#include "platform/desktop/JournalLog.h"
#include "platform/desktop/KeyValueStore.h"
#include "tests/BuildPaths.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle::test {

// The staged program users run, the desktop program it hands all but the
// command-line verbs to, and its desktop entry.
inline const std::filesystem::path kProgram = TAMARINDLE_BINARY_DIR "/Tamarindle/bin/tamarindle";
inline const std::filesystem::path kDesktopProgram = TAMARINDLE_BINARY_DIR "/Tamarindle/libexec/tamarindle";
inline const std::filesystem::path kStagedEntry =
    TAMARINDLE_BINARY_DIR "/share/applications/com.tamarindle.Tamarindle.desktop";

// The program users run, as QProcess takes it.
inline QString programPath() { return QString::fromStdString(kProgram.native()); }

// This process's environment, with Qt drawing offscreen.
inline QProcessEnvironment offscreenEnvironment() {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

// Gives the program, before it starts, a settings store holding `json`.
inline void writeProgramSettings(const std::string& json) {
    const std::filesystem::path file = JsonFileKeyValueStore::standardFile();
    std::filesystem::create_directories(file.parent_path());
    writeFileAtomically(file, json);
}

struct Finished {
    // The exit status; -1 when it did not end normally in time.
    int status = -1;
    QString output;
    QString errors;
};

// Runs a program to its end while this process goes on processing its own
// events, so the program may call back into it (over the bus).
inline Finished runToEnd(const QString& program, const QStringList& arguments, const std::filesystem::path& folder = {},
                         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                         std::chrono::milliseconds timeout = kPatience) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!folder.empty()) process.setWorkingDirectory(QString::fromStdString(folder.native()));
    process.start(program, arguments);
    Finished finished;
    if (!process.waitForStarted() ||
        !waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeout)) {
        ADD_FAILURE() << program.toStdString() << " did not end";
        process.kill();
        process.waitForFinished();
        return finished;
    }
    if (process.exitStatus() == QProcess::NormalExit) finished.status = process.exitCode();
    finished.output = QString::fromUtf8(process.readAllStandardOutput());
    finished.errors = QString::fromUtf8(process.readAllStandardError());
    return finished;
}

// What a running program logged: the journal's lines of the process when
// programs write there, else its standard error (read as its channel).
inline QString logOf(QProcess& program) {
    if (access(JournalLog::socketPath, F_OK) == 0)
        return runToEnd("journalctl", {"--output=cat", "_PID=" + QString::number(program.processId())}).output;
    return QString::fromUtf8(program.peek(1 << 20));
}

// The program, started as at login (offscreen, with the given environment
// added, no window shown), until the test ends.
class RunningProgram {
public:
    explicit RunningProgram(const std::map<QString, QString>& environment = {}) {
        auto variables = QProcessEnvironment::systemEnvironment();
        variables.insert("QT_QPA_PLATFORM", "offscreen");
        for (const auto& [name, value] : environment) variables.insert(name, value);
        process_.setProcessEnvironment(variables);
        process_.start(QString::fromStdString(kProgram.native()), {"--autostart"});
        EXPECT_TRUE(waitUntil([] { return nameOwned(); }))
            << "the program did not take its bus name";
    }
    ~RunningProgram() {
        signal(SIGCONT);
        process_.terminate();
        if (!process_.waitForFinished(30000)) process_.kill();
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    static bool nameOwned() {
        return QDBusConnection::sessionBus()
            .interface()
            ->isServiceRegistered(QStringLiteral("com.tamarindle.Tamarindle"))
            .value();
    }
    // The process that owns the bus name: the desktop program the one users
    // run became.
    pid_t pid() const { return static_cast<pid_t>(process_.processId()); }
    void signal(int number) {
        if (const pid_t running = pid(); running > 0) ::kill(running, number);
    }
    // Stopped as SIGSTOP stops it, returning once every thread has stopped:
    // the stop takes effect only when one of its threads next runs, which on
    // a busy machine can be well after the signal was sent.
    void stop() {
        signal(SIGSTOP);
        EXPECT_TRUE(waitUntil([this] { return everyThreadStopped(); }))
            << "the program did not stop";
    }
    // Killed outright, as kill -9 does.
    void kill() {
        process_.kill();
        process_.waitForFinished();
    }
    bool hasEnded() const { return process_.state() == QProcess::NotRunning; }

private:
    bool everyThreadStopped() const {
        std::error_code error;
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid()) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream file(task.path() / "stat");
            std::string stat;
            // A thread that ended meanwhile has stopped too.
            if (!std::getline(file, stat)) continue;
            // The state follows the command name, which ends at the last ')'.
            const auto end = stat.rfind(')');
            if (end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] != 'T') return false;
        }
        return !error;
    }

    QProcess process_;
};

}  // namespace tamarindle::test
