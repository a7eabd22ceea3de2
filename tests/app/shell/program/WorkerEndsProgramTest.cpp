// The real program, offscreen, on the test's own bus, when its engine
// workers end under it: killed while idle, killed in the middle of a batch
// right after a commit, a batch of images too large to decode side by side,
// and the program's own quit. A worker's end costs its own file at most.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QProcess>
#include <gtest/gtest.h>

#include "tests/app/shell/ProgramRun.h"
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

QString text(const fs::path& path) { return QString::fromStdString(path.native()); }

QProcessEnvironment offscreen() {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

// The engine workers below the program.
std::vector<pid_t> workersOf(const RunningProgram& program) {
    std::vector<pid_t> found;
    for (const auto& [pid, command] : test::descendantsOf(program.pid()))
        if (command == "tamarindle-engi") found.push_back(pid);
    return found;
}

bool running(pid_t pid) {
    const std::string status = test::readFile("/proc/" + std::to_string(pid) + "/stat");
    // Gone, or a zombie nobody has reaped yet.
    return !status.empty() && status.find(") Z ") == std::string::npos;
}

Finished convert(const std::vector<fs::path>& files, const char* target = "jpg") {
    QStringList arguments{"convert", "--to", target};
    for (const fs::path& file : files) arguments << text(file);
    return runToEnd(QString::fromStdString(test::kProgram.native()), arguments, {}, offscreen(), 600s);
}

// The lines the verb printed.
std::vector<std::string> linesOf(const QString& output) {
    std::vector<std::string> lines;
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) lines.push_back(line.toStdString());
    return lines;
}

std::set<std::string> namesIn(const fs::path& folder, const std::string& extension) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension) names.insert(entry.path().filename());
    return names;
}

TEST(WorkerEnds, AWorkerKilledWhileIdleCostsTheNextConversionNothing) {
    test::TempDir folder;
    ASSERT_EQ(test::runShell("cd '" + folder.path().native() +
                             "' && convert -size 64x48 plasma:fractal first.png && cp first.png second.png"),
              0);
    RunningProgram program;
    const Finished first = convert({folder / "first.png"});
    ASSERT_EQ(first.status, 0) << first.errors.toStdString();
    const std::vector<pid_t> idle = workersOf(program);
    ASSERT_FALSE(idle.empty());
    // As the system's out-of-memory killer or a user in a task manager would.
    for (const pid_t worker : idle) ::kill(worker, SIGKILL);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const pid_t worker : idle)
                if (running(worker)) return false;
            return true;
        },
        60s));

    const Finished second = convert({folder / "second.png"});
    EXPECT_EQ(second.status, 0) << second.errors.toStdString();
    EXPECT_EQ(second.output.trimmed(), text(folder / "second.jpg"));
    EXPECT_TRUE(second.errors.isEmpty()) << second.errors.toStdString();
}

TEST(WorkerEnds, AWorkerEndedRightAfterItsFifthCommitInABatchCostsNoFileTwice) {
    test::TempDir folder;
    // The worker that empties this file ends right after the program placed
    // its fifth output, before it says anything more; the workers after it
    // go on.
    const fs::path hook = folder / "end-after-commits";
    std::ofstream(hook) << 5;
    ASSERT_EQ(test::runShell("cd '" + folder.path().native() +
                             "' && convert -size 64x48 plasma:fractal f000.png && for i in $(seq -w 1 99); do cp "
                             "f000.png f0$i.png; done"),
              0);
    std::vector<fs::path> sources;
    for (int i = 0; i < 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.png", i);
        sources.push_back(folder / name);
    }
    RunningProgram program({{"TAMARINDLE_TEST_END_AFTER_COMMITS", text(hook)}});
    const Finished converted = convert(sources);
    EXPECT_EQ(fs::file_size(hook), 0u) << "no worker ended";
    EXPECT_EQ(converted.status, 0) << converted.errors.toStdString();

    std::set<std::string> expected;
    for (const fs::path& source : sources) expected.insert(source.stem().native() + ".jpg");
    EXPECT_EQ(namesIn(folder.path(), ".jpg"), expected);
    const std::vector<std::string> printed = linesOf(converted.output);
    EXPECT_EQ(printed.size(), 100u);
    std::set<std::string> printedOnce;
    for (const std::string& line : printed) {
        EXPECT_TRUE(printedOnce.insert(line).second) << line << " printed twice";
        EXPECT_TRUE(fs::exists(line)) << line;
    }
    EXPECT_EQ(printedOnce.size(), 100u);
    EXPECT_TRUE(test::stagingFoldersIn(folder.path()).empty());
}

TEST(WorkerEnds, IdleWorkersAndTheirFoldersEndWithTheProgram) {
    test::TempDir folder;
    test::TempDir temporary;
    ASSERT_EQ(test::runShell("convert -size 64x48 plasma:fractal '" + (folder / "a.png").native() + "'"), 0);
    const auto workerFolders = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(temporary.path()))
            if (entry.path().filename().native().starts_with("tamarindle-worker-")) found.push_back(entry.path());
        return found;
    };
    std::vector<pid_t> idle;
    {
        RunningProgram program({{"TMPDIR", text(temporary.path())}});
        const Finished converted = convert({folder / "a.png"});
        ASSERT_EQ(converted.status, 0) << converted.errors.toStdString();
        idle = workersOf(program);
        ASSERT_FALSE(idle.empty());
        ASSERT_FALSE(workerFolders().empty());
        // The quit a user or the session asks for.
        program.signal(SIGTERM);
        ASSERT_TRUE(waitUntil([] { return !RunningProgram::nameOwned(); }));
    }
    for (const pid_t worker : idle) EXPECT_FALSE(running(worker));
    EXPECT_TRUE(workerFolders().empty());
}

#ifndef TAMARINDLE_SANITIZED
// The sanitizers reserve their shadow memory as data: a sanitized worker runs
// without a memory ceiling, and this is tested in the default build only.
TEST(LargeWorkerEnds, FourImagesTooLargeToDecodeSideBySideAllConvertInOneCall) {
    test::TempDir folder;
    // 12,200 × 12,200 pixels (149 megapixels) of 16-bit RGB in a megabyte
    // or two: decoded, each takes more than a gigabyte.
    const fs::path first = folder / "large1.png";
    ASSERT_EQ(test::runShell("/usr/bin/python3 -c \"import zlib, struct, sys\n"
                             "w = h = 12200\n"
                             "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', "
                             "zlib.crc32(t + d))\n"
                             "z = zlib.compressobj(9); row = b'\\\\0' + bytes(range(256)) * (6 * w // 256) + "
                             "b'\\\\0' * (6 * w % 256)\n"
                             "data = b''.join(z.compress(row) for _ in range(h)) + z.flush()\n"
                             "sys.stdout.buffer.write(b'\\\\x89PNG\\\\r\\\\n\\\\x1a\\\\n' + chunk(b'IHDR', "
                             "struct.pack('>IIBBBBB', w, h, 16, 2, 0, 0, 0)) + chunk(b'IDAT', data) + "
                             "chunk(b'IEND', b''))\" > '" + first.native() + "' && cd '" + folder.path().native() +
                             "' && cp large1.png large2.png && cp large1.png large3.png && cp large1.png large4.png"),
              0);
    // The ceiling of a machine with 16 GB of memory.
    RunningProgram program(std::map<QString, QString>{{"TAMARINDLE_MACHINE_MEMORY", "17179869184"}});
    const Finished converted =
        convert({folder / "large1.png", folder / "large2.png", folder / "large3.png", folder / "large4.png"});
    EXPECT_EQ(converted.status, 0) << converted.errors.toStdString();
    EXPECT_EQ(namesIn(folder.path(), ".jpg"),
              (std::set<std::string>{"large1.jpg", "large2.jpg", "large3.jpg", "large4.jpg"}));
}
#endif

}  // namespace
}  // namespace tamarindle
