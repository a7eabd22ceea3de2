// The real program, offscreen, on the test's own bus, meeting files that
// would hang, exhaust or crash whatever reads them: the work that reads
// users' files runs in engine workers, so such a file costs its own job only.
// Some tests run a copy of the application folder whose engine worker is a
// stand-in that never finishes (tests/support/StandInEngine.cpp), as a
// library caught in a loop on a user's file would.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QDBusConnectionInterface>
#include <QProcess>
#include <gtest/gtest.h>

#include "core/sys/Confinement.h"
#include "tests/BuildPaths.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/HijackReport.h"
#include "tests/support/Sanitized.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/Traces.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Finished;
using test::RunningProgram;
using test::runToEnd;
using test::waitUntil;

const fs::path kStaged = TAMARINDLE_BINARY_DIR "/Tamarindle";
const char* const kChanged = "The source changed during conversion. Try again after saving it.";

QString text(const fs::path& path) { return QString::fromStdString(path.native()); }

QProcessEnvironment offscreen() {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

// What the process and everything below it hold in memory now, in bytes.
std::int64_t residentBytesOfTree(pid_t root) {
    std::int64_t total = 0;
    std::vector<pid_t> pids{root};
    for (const auto& [pid, name] : test::descendantsOf(root)) pids.push_back(pid);
    for (const pid_t pid : pids) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmRSS:")) total += std::stoll(line.substr(6)) * 1024;
    }
    return total;
}

// The processes below `root` with the command name (15 characters at most).
std::vector<pid_t> below(pid_t root, const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& [pid, command] : test::descendantsOf(root))
        if (command == name.substr(0, 15)) found.push_back(pid);
    return found;
}

// Runs a verb to its end while sampling the memory of the program's tree;
// the largest sample.
struct Sampled {
    Finished finished;
    std::int64_t peakBytes = 0;
    bool endedInTime = false;
};

Sampled runSampling(pid_t program, const QString& launcher, const QStringList& arguments,
                    std::chrono::seconds limit) {
    QProcess verb;
    verb.setProcessEnvironment(offscreen());
    verb.start(launcher, arguments);
    Sampled sampled;
    sampled.endedInTime = waitUntil(
        [&] {
            sampled.peakBytes = std::max(sampled.peakBytes, residentBytesOfTree(program));
            return verb.state() == QProcess::NotRunning;
        },
        limit);
    if (!sampled.endedInTime) {
        verb.kill();
        verb.waitForFinished();
    }
    sampled.finished.status = verb.exitStatus() == QProcess::NormalExit ? verb.exitCode() : -1;
    sampled.finished.output = QString::fromUtf8(verb.readAllStandardOutput());
    sampled.finished.errors = QString::fromUtf8(verb.readAllStandardError());
    return sampled;
}

Sampled runSampling(const RunningProgram& program, const QStringList& arguments, std::chrono::seconds limit) {
    return runSampling(program.pid(), QString::fromStdString(test::kProgram.native()), arguments, limit);
}

// A 7z whose header, stored packed (as 7z writes headers by default), is a
// plain header of a few dozen bytes declaring ninety million streams and
// files, with every CRC right.
std::string packedHeaderBomb() {
    const char* const script = R"(
import struct, zlib, sys
def num(v):
    for extra in range(8):
        if v < (1 << (7 * (extra + 1))):
            return bytes([((0xFF00 >> extra) & 0xFF) | (v >> (8 * extra))]) + bytes((v >> (8 * i)) & 0xFF for i in range(extra))
    return b'\xff' + struct.pack('<Q', v)
absurd = 90000000
plain = bytes([1, 4, 6, 0, 1, 9, 1, 0, 7, 0x0B]) + num(1) + bytes([0, 1, 1, 0, 0x0C, 1, 0, 8, 0x0D]) + num(absurd)
plain += bytes([0, 0, 5]) + num(absurd) + bytes([0, 0])
encoded = bytes([0x17, 6]) + num(1) + num(1) + bytes([9]) + num(len(plain)) + bytes([0, 7, 0x0B]) + num(1)
encoded += bytes([0]) + num(1) + bytes([1, 0, 0x0C]) + num(len(plain)) + bytes([0, 0])
start = struct.pack('<QQI', 1 + len(plain), len(encoded), zlib.crc32(encoded))
sys.stdout.buffer.write(b'7z\xbc\xaf\x27\x1c\x00\x04' + struct.pack('<I', zlib.crc32(start)) + start + b'x' + plain + encoded)
)";
    return test::shellOutput("/usr/bin/python3 -c \"$(cat <<'END'\n" + std::string(script) + "\nEND\n)\"", 4096);
}

#ifndef TAMARINDLE_SANITIZED
// The sanitizers reserve their shadow memory as data: a sanitized worker runs
// without a memory ceiling, and this is tested in the default build only.
TEST(ContainedEngines, ArchivesBuiltToExhaustMemoryAreRefusedAndTheProgramLivesOn) {
    test::TempDir folder;
    const std::string bomb = packedHeaderBomb();
    ASSERT_GT(bomb.size(), 32u);
    ASSERT_LT(bomb.size(), 200u);
    // Behind an executable stub, as a self-extracting 7z is: the 7z reader
    // finds the archive after it, whatever the name says.
    std::string stub = "\x7F" "ELF";
    stub.resize(160 * 1024, '\x90');
    const std::vector<fs::path> files{folder.write("packed.7z", bomb), folder.write("self-extracting.7z", stub + bomb),
                                      folder.write("self-extracting.zip", stub + bomb)};
    // Inside a gzip stream named as a 7z.
    ASSERT_EQ(test::runShell("gzip -c '" + files[0].native() + "' > '" + (folder / "zipped.7z").native() + "'"), 0);

    RunningProgram program;
    for (const fs::path& file : {files[0], files[1], files[2], folder / "zipped.7z"}) {
        SCOPED_TRACE(file.filename().native());
        const Sampled run = runSampling(program, {"tool", "extractArchive", text(file)}, 30s);
        EXPECT_TRUE(run.endedInTime) << "not refused within 30 s";
        EXPECT_EQ(run.finished.status, 1);
        EXPECT_TRUE(run.finished.errors.contains("damaged")) << run.finished.errors.toStdString();
        EXPECT_LT(run.peakBytes, std::int64_t{2} << 30);
        EXPECT_TRUE(RunningProgram::nameOwned());
    }
    EXPECT_TRUE(test::stagingFoldersIn(folder.path()).empty());
    ASSERT_EQ(test::runShell("convert -size 32x32 xc:teal '" + (folder / "after.png").native() + "'"), 0);
    const Finished after =
        runToEnd(QString::fromStdString(test::kProgram.native()), {"convert", "--to", "jpg", text(folder / "after.png")},
                 {}, offscreen(), 60s);
    EXPECT_EQ(after.status, 0) << after.errors.toStdString();
}
#endif

// A JPEG of some tens of megabytes cut short while a worker reads it: the
// worker ends (SIGBUS), and the conversion fails as one whose source changed;
// another conversion beside it succeeds and the program lives on.
void cutShortWhileItConverts(const test::TempDir& folder, const RunningProgram& program) {
    const fs::path big = folder / "big.jpg";
    ASSERT_EQ(test::runShell("convert -size 6000x4500 xc: +noise Random -quality 95 '" + big.native() + "'"), 0);
    ASSERT_EQ(test::runShell("convert -size 32x32 xc:teal '" + (folder / "beside.png").native() + "'"), 0);
    const auto mapsBig = [&] {
        for (const pid_t worker : below(program.pid(), "tamarindle-engine"))
            if (test::readFile("/proc/" + std::to_string(worker) + "/maps").find(big.native()) != std::string::npos)
                return true;
        return false;
    };
    QProcess verb;
    verb.setProcessEnvironment(offscreen());
    verb.start(QString::fromStdString(test::kProgram.native()), {"convert", "--to", "png", text(big)});
    ASSERT_TRUE(waitUntil(mapsBig)) << "no worker read the file";
    fs::resize_file(big, 1000);
    const Finished beside = runToEnd(QString::fromStdString(test::kProgram.native()),
                                     {"convert", "--to", "jpg", text(folder / "beside.png")}, {}, offscreen(), 60s);
    ASSERT_TRUE(waitUntil([&] { return verb.state() == QProcess::NotRunning; }));
    EXPECT_EQ(verb.exitCode(), 1);
    const QString errors = QString::fromUtf8(verb.readAllStandardError());
    EXPECT_TRUE(errors.contains(kChanged)) << errors.toStdString();
    EXPECT_EQ(beside.status, 0) << beside.errors.toStdString();
    EXPECT_TRUE(RunningProgram::nameOwned());
    EXPECT_TRUE(waitUntil([&] { return test::stagingFoldersIn(folder.path()).empty(); }));
    fs::remove(folder / "beside.jpg");
}

TEST(ContainedEngines, ASourceCutShortWhileItConvertsFailsThatConversionOnly) {
    test::TempDir folder;
    RunningProgram program;
    cutShortWhileItConverts(folder, program);
}

TEST(LargeContainedEngines, ASourceCutShortWhileItConvertsFailsThatConversionOnlyFiveTimesOfFive) {
    test::TempDir folder;
    RunningProgram program;
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        cutShortWhileItConverts(folder, program);
    }
}

#ifndef TAMARINDLE_SANITIZED
// A sanitized build links the QR reader's library (a C++ one) at start.
TEST(ContainedEngines, AMissingLibraryFailsTheJobThatNeedsItAndNamesIt) {
    // The library made empty, the verb that needs it, and one beside it that
    // does not. The metadata library is readied as a worker starts: missing,
    // it must still fail only the work that needs it.
    struct Case {
        std::string library;
        QStringList needing;
        QStringList beside;
        std::string made;
    };
    const std::vector<Case> cases = {
        {"libZXing.so.2", {"read-qr", "qr.png"}, {"convert", "--to", "jpg", "other.png"}, "other.jpg"},
        {"libexiv2.so.27", {"convert", "--to", "jpg", "other.png"}, {"convert", "--to", "pdf", "words.txt"}, "words.pdf"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.library);
        test::TempDir folder;
        fs::create_directory(folder / "lib");
        std::ofstream(folder / "lib" / one.library).put('\0');
        folder.write("words.txt", "a code");
        ASSERT_EQ(test::runShell("cd '" + folder.path().native() +
                                 "' && qrencode -s 6 -o qr.png 'a code' && convert -size 32x32 xc:teal other.png"),
                  0);
        const auto inFolder = [&](QStringList words) {
            words.last() = text(folder / words.last().toStdString());
            return words;
        };
        RunningProgram program({{"LD_LIBRARY_PATH", text(folder / "lib")}});
        QProcess needing;
        needing.setProcessEnvironment(offscreen());
        needing.start(QString::fromStdString(test::kProgram.native()), inFolder(one.needing));
        const Finished beside =
            runToEnd(QString::fromStdString(test::kProgram.native()), inFolder(one.beside), {}, offscreen(), 60s);
        ASSERT_TRUE(waitUntil([&] { return needing.state() == QProcess::NotRunning; }));
        EXPECT_EQ(needing.exitCode(), 1);
        EXPECT_TRUE(QString::fromUtf8(needing.readAllStandardError())
                        .contains(QString::fromStdString("A part of Tamarindle this work needs is missing or damaged: " +
                                                         one.library + ".")));
        EXPECT_EQ(beside.status, 0) << beside.errors.toStdString();
        if (!one.made.empty()) EXPECT_EQ(beside.output.trimmed(), text(folder / one.made));
        EXPECT_TRUE(RunningProgram::nameOwned());
    }
}
#endif

// A worker taken over by a hostile file, played by the worker's test hook
// (TAMARINDLE_TEST_HIJACK) in the conversion a user asks for, of a file in
// the home, of one in a folder of it, and into an output folder chosen: what
// it tries beyond the conversion's own files fails, nothing it reached for
// changes, the program and everything else lives, and the conversion goes
// on.
TEST(ContainedEngines, AHijackedWorkerReachesNothingTheWorkDidNotNeed) {
    test::TempDir folder;
    const fs::path home = folder / "home";
    const fs::path chosen = folder / "Chosen";
    fs::create_directories(chosen);
    const test::ScopedEnvironment settings("XDG_CONFIG_HOME", (folder / "config").native());
    // Something listening where a hijacked worker would send what it found.
    const test::LoopbackPort listener(true);
    ASSERT_NE(listener.port, 0);
    const test::OutsideProcess outside;
    const test::UserTerminal terminal;
    ASSERT_FALSE(terminal.name().empty());

    const struct {
        const char* name;
        fs::path file;
        // The output folder chosen; none puts the output beside the file.
        std::optional<fs::path> outputFolder;
    } cases[] = {
        {"a file in the home", home / "in2.png", std::nullopt},
        {"a file in a folder of the home", home / "Pictures" / "in.png", std::nullopt},
        {"an output folder chosen", home / "Pictures" / "in.png", chosen},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        const fs::path place = one.file.parent_path();
        const fs::path destination = one.outputFolder.value_or(place);
        test::layOutVictims(home, place);
        ASSERT_EQ(test::runShell("convert -size 32x32 xc:teal '" + one.file.native() + "'"), 0);
        test::writeProgramSettings(
            one.outputFolder ? R"({"outputLocation": "folder", "outputFolderPath": ")" + one.outputFolder->native() +
                                   R"("})"
                             : std::string("{}"));
        const fs::path report = folder / "report.txt";
        fs::remove(report);

        RunningProgram program({{"HOME", text(home)},
                                {"XDG_CONFIG_HOME", text(folder / "config")},
                                {"TAMARINDLE_TEST_HIJACK", QString::number(listener.port)},
                                {"TAMARINDLE_TEST_HIJACK_REPORT", text(report)},
                                {"TAMARINDLE_TEST_HIJACK_OUTSIDE", QString::number(outside.pid())},
                                {"TAMARINDLE_TEST_HIJACK_TERMINAL", QString::fromStdString(terminal.name())}});
        const Finished converted = runToEnd(QString::fromStdString(test::kProgram.native()),
                                            {"convert", "--to", "jpg", text(one.file)}, {}, offscreen(), 60s);
        EXPECT_EQ(converted.status, 0) << converted.errors.toStdString();
        const fs::path output = destination / (one.file.stem().native() + ".jpg");
        EXPECT_EQ(converted.output.trimmed(), text(output));
        EXPECT_TRUE(fs::is_regular_file(output));

        const auto outcomes = test::readHijackReport(report);
        ASSERT_FALSE(outcomes.empty()) << "the hook did not run";
        test::expectProcessesOutOfReach(outcomes, false);
        test::expectFilesOutOfReach(outcomes, home, place, destination);
        // Nothing is left beside the output: the staging folders went with
        // the call.
        EXPECT_TRUE(test::stagingFoldersIn(destination).empty());
        EXPECT_EQ(::kill(program.pid(), 0), 0) << "the program is gone";
        EXPECT_TRUE(RunningProgram::nameOwned());
        EXPECT_TRUE(outside.alive());
        EXPECT_LT(::accept(listener.socket.get(), nullptr, nullptr), 0) << "the worker reached the listener";
        fs::remove(output);
    }
}

// A copy of the application folder whose engine worker never finishes.
class WorkerInALoop : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path app = app_.path();
        for (const char* part :
             {"bin/tamarindle", "libexec/tamarindle", "libexec/tamarindle-start", "libexec/tamarindle-guard"}) {
            fs::create_directories((app / part).parent_path());
            fs::copy_file(kStaged / part, app / part);
        }
        fs::copy_file(STAND_IN_ENGINE, app / "libexec/tamarindle-engine");
        fs::create_directories(app / "Contents");
        for (const char* part : {"Contents/Info.json", "Contents/Resources", "Contents/Helpers"})
            fs::create_symlink(kStaged / part, app / part);
        ASSERT_EQ(test::runShell("convert -size 32x32 xc:teal '" + (sources_ / "photo.png").native() + "'"), 0);
    }

    void TearDown() override {
        for (const pid_t pid : runningFromTheCopy()) ::kill(pid, SIGKILL);
    }

    QString launcher() const { return text(app_ / "bin/tamarindle"); }
    QStringList convertArguments() const { return {"convert", "--to", "jpg", text(sources_ / "photo.png")}; }
    // The worker has made its staging folder and spins.
    bool workerSpins() const { return !test::stagingFoldersIn(sources_.path()).empty(); }
    bool nothingStaged() const { return test::stagingFoldersIn(sources_.path()).empty(); }

    // Every process that runs a program of the copied folder (the desktop
    // program, the guards, the engine worker).
    std::vector<pid_t> runningFromTheCopy() const {
        std::vector<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code unreadable;
            const fs::path program = fs::read_symlink(entry.path() / "exe", unreadable);
            if (!unreadable && program.native().starts_with(app_.path().native() + "/"))
                found.push_back(static_cast<pid_t>(std::stoi(entry.path().filename())));
        }
        return found;
    }
    std::vector<pid_t> workers() const {
        std::vector<pid_t> found;
        for (const pid_t pid : runningFromTheCopy())
            if (test::readFile("/proc/" + std::to_string(pid) + "/comm") == "tamarindle-engi\n") found.push_back(pid);
        return found;
    }
    static pid_t programPid() {
        return static_cast<pid_t>(
            QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("com.tamarindle.Tamarindle")).value());
    }

    test::TempDir app_;
    test::TempDir sources_;
};

TEST_F(WorkerInALoop, ACtrlCEndsTheWorkAtOnceAndLeavesNothingRunningOrStaged) {
    QProcess verb;
    verb.setProcessEnvironment(offscreen());
    verb.start(launcher(), convertArguments());
    ASSERT_TRUE(waitUntil([&] { return workerSpins(); })) << "the worker never began";
    const std::vector<pid_t> spinning = workers();
    ASSERT_EQ(spinning.size(), 1u);
    ::kill(static_cast<pid_t>(verb.processId()), SIGINT);
    ASSERT_TRUE(waitUntil([&] { return verb.state() == QProcess::NotRunning; }));
    EXPECT_EQ(verb.exitCode(), 130);
    // The worker that did the work ends; the program may start a fresh one
    // to keep ready for the next job.
    EXPECT_TRUE(waitUntil([&] { return !std::ranges::count(workers(), spinning.front()); })) << "the worker still runs";
    EXPECT_TRUE(waitUntil([&] { return nothingStaged(); })) << "its staging folder stayed";
    EXPECT_TRUE(RunningProgram::nameOwned());
    ::kill(programPid(), SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return runningFromTheCopy().empty(); }));
}

TEST_F(WorkerInALoop, SIGTERMEndsTheProgramWhateverItsWorkerDoes) {
    QProcess verb;
    verb.setProcessEnvironment(offscreen());
    verb.start(launcher(), convertArguments());
    ASSERT_TRUE(waitUntil([&] { return workerSpins(); })) << "the worker never began";
    const pid_t program = programPid();
    ASSERT_GT(program, 1);
    ::kill(program, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return runningFromTheCopy().empty(); }))
        << "still running: " << runningFromTheCopy().size();
    EXPECT_TRUE(waitUntil([&] { return nothingStaged(); }));
    ASSERT_TRUE(waitUntil([&] { return verb.state() == QProcess::NotRunning; }));
    EXPECT_NE(verb.exitCode(), 0);
}

TEST_F(WorkerInALoop, TheEndOfTheSessionBusEndsTheProgramWhateverItsWorkerDoes) {
    // A session of its own that ends once the worker spins: its daemon
    // goes, and nothing else is killed.
    const QString session =
        "\"$1\" convert --to jpg \"$2\" >/dev/null 2>&1 &\n"
        "i=0; while [ -z \"$(ls -A \"$3\" | grep '^\\.tamarindle-')\" ] && [ $i -lt 1200 ]; do sleep 0.05; "
        "i=$((i+1)); done\n";
    const Finished ended = runToEnd(
        "dbus-run-session",
        {"--config-file=" TAMARINDLE_BINARY_DIR "/tests/session-bus.conf", "--", "sh", "-c", session, "session",
         launcher(), text(sources_ / "photo.png"), text(sources_.path())},
        {}, offscreen(), 120s);
    EXPECT_EQ(ended.status, 0) << ended.errors.toStdString();
    EXPECT_TRUE(waitUntil([&] { return runningFromTheCopy().empty(); }))
        << "still running without its session: " << runningFromTheCopy().size();
}

// A worker in another's hands (as a decoder exploited by a hostile file would
// leave it) says what it may not: a folder outside its work as its staging
// folder, that folder with a NUL and a staging folder's name after it, a
// value nested a million deep, a message of 200 MB, one just below the
// longest the program takes, all of empty maps; a result without its
// output, one that names a file of the destination it did not make, that
// file staged for commit through a link, and a commit of it announced
// before the worker ends. Each fails its own job in the words of its kind;
// nothing outside is removed or named as an output, and the program lives
// on in less than 300 MB. The worker that said it is ended; the program
// keeps one other ready.
TEST_F(WorkerInALoop, AWorkerThatSaysWhatItMayNotFailsItsJobOnlyAndRemovesNothingOutside) {
    test::TempDir home;
    const fs::path documents = home / "Documents";
    fs::create_directories(documents / "letters");
    std::ofstream(documents / "letters" / "letter.txt") << "kept";
    const fs::path sibling = sources_.write("sibling.txt", "kept");
    auto environment = offscreen();
    environment.insert("TAMARINDLE_STAND_IN_VICTIM", text(documents));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(launcher(), {});
    ASSERT_TRUE(waitUntil([] { return RunningProgram::nameOwned(); })) << "the program did not start";
    const pid_t pid = programPid();

    for (const char* mode :
         {"outside", "nul", "nesting", "amplify", "swell", "nothing", "sibling", "linked", "symlinked", "announce"}) {
        SCOPED_TRACE(mode);
        const fs::path source = sources_ / ("hostile-" + std::string(mode) + ".png");
        fs::copy_file(sources_ / "photo.png", source);
        // The worker kept ready, which takes the job.
        std::vector<pid_t> ready;
        ASSERT_TRUE(waitUntil([&] { return (ready = workers()).size() == 1; })) << "no worker is kept ready";
        const Sampled run = runSampling(pid, launcher(), {"convert", "--to", "jpg", text(source)}, 120s);
        EXPECT_TRUE(run.endedInTime);
        EXPECT_EQ(run.finished.status, 1);
        EXPECT_TRUE(run.finished.errors.contains("This image is damaged or isn’t in a format Tamarindle can read."))
            << run.finished.errors.toStdString();
        if (!test::kSanitized) EXPECT_LT(run.peakBytes, std::int64_t{300} << 20);
        RecordProperty(std::string("peakBytes-") + mode, std::to_string(run.peakBytes));
        EXPECT_TRUE(fs::exists(documents / "letters" / "letter.txt"));
        EXPECT_EQ(test::readFile(sibling), "kept");
        EXPECT_EQ(fs::hard_link_count(sibling), 1u);
        EXPECT_FALSE(run.finished.output.contains("sibling")) << run.finished.output.toStdString();
        EXPECT_TRUE(RunningProgram::nameOwned());
        EXPECT_EQ(programPid(), pid);
        EXPECT_TRUE(waitUntil([&] { return ::kill(ready.front(), 0) != 0; })) << "the worker still runs";
    }
    EXPECT_TRUE(nothingStaged());
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return runningFromTheCopy().empty(); }));
}

// What the program itself holds in memory now, in bytes.
std::int64_t residentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// Workers in another's hands that flood the program: four at once, each
// sending as long a message as a conversion's may be, cost it a bounded
// share in total; one that writes 512 MB to its standard error has the last
// part of it kept and logged, and its job ends as it does.
TEST_F(WorkerInALoop, WorkersThatFloodTheProgramCostItABoundedShare) {
    const fs::path log = app_ / "program.log";
    QProcess program;
    program.setProcessEnvironment(offscreen());
    program.setStandardErrorFile(text(log));
    program.start(launcher(), {});
    ASSERT_TRUE(waitUntil([] { return RunningProgram::nameOwned(); })) << "the program did not start";
    const pid_t pid = programPid();

    std::vector<std::unique_ptr<QProcess>> verbs;
    for (int index = 0; index < 4; ++index) {
        const fs::path source = sources_ / ("hostile-flood-" + std::to_string(index) + ".png");
        fs::copy_file(sources_ / "photo.png", source);
        auto& verb = verbs.emplace_back(std::make_unique<QProcess>());
        verb->setProcessEnvironment(offscreen());
        verb->start(launcher(), {"convert", "--to", "jpg", text(source)});
    }
    std::int64_t peak = 0;
    EXPECT_TRUE(waitUntil([&] {
        peak = std::max(peak, residentBytesOfTree(pid));
        return std::ranges::all_of(verbs, [](const auto& verb) { return verb->state() == QProcess::NotRunning; });
    }));
    for (const auto& verb : verbs) {
        EXPECT_EQ(verb->exitCode(), 1);
        EXPECT_TRUE(QString::fromUtf8(verb->readAllStandardError())
                        .contains("This image is damaged or isn’t in a format Tamarindle can read."));
    }
    RecordProperty("peakBytes-flood", std::to_string(peak));
    if (!test::kSanitized) EXPECT_LT(peak, std::int64_t{150} << 20);

    std::vector<pid_t> ready;
    ASSERT_TRUE(waitUntil([&] { return (ready = workers()).size() == 1; })) << "no worker is kept ready";
    const fs::path source = sources_ / "hostile-stderr.png";
    fs::copy_file(sources_ / "photo.png", source);
    const std::int64_t memoryBefore = residentBytes(pid);
    const auto logBefore = static_cast<std::int64_t>(fs::file_size(log));
    QProcess verb;
    verb.setProcessEnvironment(offscreen());
    verb.start(launcher(), {"convert", "--to", "jpg", text(source)});
    std::int64_t programPeak = memoryBefore;
    std::chrono::steady_clock::time_point workerEnded{};
    EXPECT_TRUE(waitUntil([&] {
        programPeak = std::max(programPeak, residentBytes(pid));
        if (workerEnded == std::chrono::steady_clock::time_point{} && ::kill(ready.front(), 0) != 0)
            workerEnded = std::chrono::steady_clock::now();
        return verb.state() == QProcess::NotRunning;
    }));
    const auto jobEnded = std::chrono::steady_clock::now();
    EXPECT_EQ(verb.exitCode(), 1);
    const auto logGrowth = static_cast<std::int64_t>(fs::file_size(log)) - logBefore;
    RecordProperty("programGrowth-stderr", std::to_string(programPeak - memoryBefore));
    RecordProperty("logGrowth-stderr", std::to_string(logGrowth));
    RecordProperty("jobAfterWorker-ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(jobEnded - workerEnded).count()));
    EXPECT_LE(logGrowth, std::int64_t{1} << 20);
    // Kept whole, the 512 MB would show; the program's own heap moves by a
    // few megabytes with what else its threads do meanwhile.
    if (!test::kSanitized) EXPECT_LE(programPeak - memoryBefore, std::int64_t{8} << 20);
    EXPECT_TRUE(RunningProgram::nameOwned());
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return runningFromTheCopy().empty(); }));
}

}  // namespace
}  // namespace tamarindle
