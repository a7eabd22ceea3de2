// The real program, offscreen, started by a verb, while its job's ffmpeg has
// started processes of its own, one in its process group and one in a
// session of its own: whether the program is killed outright or its session
// bus goes (the end of a dbus-run-session, a logout that kills nothing), it
// does not stay, and nothing its job started stays either.
//
// The program runs from a copy of the staged application folder whose
// ffmpeg is a stand-in that does just that and waits to be cancelled.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <QProcess>
#include <gtest/gtest.h>

#include "core/NumberFormat.h"
#include "platform/desktop/XdgDirectories.h"
#include "tests/BuildPaths.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::runToEnd;

const fs::path kStaged = TAMARINDLE_BINARY_DIR "/Tamarindle";

QString text(const fs::path& path) { return QString::fromStdString(path.native()); }

QProcessEnvironment offscreen() {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

// The program's own files, linked where the file system allows it.
void place(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_hard_link(from, to, error);
    if (error) fs::copy_file(from, to);
}

// Whether the process has ended: gone, or a zombie nobody has reaped yet.
bool hasEnded(pid_t pid) {
    const std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto nameEnd = stat.rfind(')');
    return stat.empty() || (nameEnd != std::string::npos && stat.compare(nameEnd, 4, ") Z ") == 0);
}

bool allEndWithin(const std::vector<pid_t>& pids, std::chrono::milliseconds time) {
    return test::waitUntil(
        [&] {
            for (pid_t pid : pids)
                if (!hasEnded(pid)) return false;
            return true;
        },
        time);
}

class ProgramEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(test::runShell("ffmpeg -v error -f lavfi -i testsrc=duration=1:size=160x120:rate=10 -pix_fmt yuv420p "
                                 "-c:v mpeg4 '" +
                                 (sources_ / "clip.mp4").native() + "'"),
                  0);
        fs::create_directories(records_);
        const fs::path app = folder_.path();
        for (const char* part : {"bin/tamarindle", "libexec/tamarindle", "libexec/tamarindle-start",
                                 "libexec/tamarindle-guard", "libexec/tamarindle-engine"}) {
            fs::create_directories((app / part).parent_path());
            place(kStaged / part, app / part);
        }
        fs::create_directories(app / "Contents/Helpers");
        fs::create_symlink(kStaged / "Contents/Info.json", app / "Contents/Info.json");
        fs::create_symlink(kStaged / "Contents/Resources", app / "Contents/Resources");
        fs::create_symlink(kStaged / "Contents/Helpers/ffprobe", app / "Contents/Helpers/ffprobe");
        // The stand-in notes the program's pid, those of every process
        // between the two (its guard, the engine worker, the worker's copy,
        // the helper's guard), its own and its children's once they all run.
        const auto ffmpeg = folder_.write(
            "Contents/Helpers/ffmpeg",
            "#!/bin/sh\n"
            "records='" + records_.native() + "'\n"
            "sleep 300 & inGroup=$!\n"
            "setsid sleep 300 & detached=$!\n"
            "between=''; p=$PPID\n"
            "while [ \"$p\" -gt 1 ] && [ \"$(cat /proc/$p/comm)\" != tamarindle ]; do\n"
            "  between=\"$between $p\"; p=$(cut -d' ' -f4 /proc/$p/stat)\n"
            "done\n"
            "echo \"$p$between $$ $inGroup $detached\" > \"$records/started.new\"\n"
            "mv \"$records/started.new\" \"$records/started\"\n"
            "wait\n");
        fs::permissions(ffmpeg, fs::perms::owner_all);
    }

    fs::path launcher() const { return folder_ / "bin/tamarindle"; }
    QStringList convertArguments() const { return {"convert", "--to", "mkv", text(sources_ / "clip.mp4")}; }
    fs::path startedRecord() const { return records_ / "started"; }

    // The program, the processes between it and the stand-in (four: its
    // guard, the engine worker, the worker's copy for the job and the
    // helper's guard), the
    // stand-in and the stand-in's two children, once they all run.
    std::vector<pid_t> started() const {
        std::vector<pid_t> pids;
        const std::string line = test::readFile(startedRecord());
        for (std::size_t at = 0; at < line.size();) {
            std::size_t end = line.find_first_of(" \n", at);
            if (end == std::string::npos) end = line.size();
            if (auto pid = parseInteger(line.substr(at, end - at))) pids.push_back(static_cast<pid_t>(*pid));
            at = end + 1;
        }
        return pids;
    }

    void TearDown() override {
        for (pid_t pid : started()) ::kill(pid, SIGKILL);
    }

    test::TempDir folder_;
    test::TempDir sources_;
    // Beside the stand-in, where a test's confined work may write (never
    // beside the clip).
    const fs::path records_ = folder_ / "Contents" / "Helpers" / "records";
};

TEST_F(ProgramEnd, NothingAJobStartedOutlivesTheProgramKilledOutright) {
    QProcess verb;
    verb.setProcessEnvironment(offscreen());
    verb.start(text(launcher()), convertArguments());
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(startedRecord()); })) << "the job's ffmpeg never ran";
    const std::vector<pid_t> pids = started();
    ASSERT_EQ(pids.size(), 8u) << test::readFile(startedRecord());
    ASSERT_FALSE(hasEnded(pids.back())) << "the detached process never ran";

    ::kill(pids[0], SIGKILL);
    EXPECT_TRUE(allEndWithin(pids, 20s)) << "a process outlived the program: " << test::readFile(startedRecord());
    verb.waitForFinished(30000);
}

// The verb that waits for the job says so in its own words, as for a program
// that was killed.
TEST_F(ProgramEnd, TheProgramCancelsItsJobsAndQuitsWhenItsSessionBusGoes) {
    // A session of its own that ends once the job's ffmpeg runs: its
    // daemon goes, and nothing else is killed. The verb, which outlives the
    // session, notes what it said and its exit status.
    const QString session =
        "{ \"$1\" convert --to mkv \"$2\" >/dev/null 2>\"$4/said\"; echo $? > \"$4/status.new\";"
        " mv \"$4/status.new\" \"$4/status\"; } &\n"
        "i=0; while [ ! -e \"$3\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n";
    const test::Finished ended = runToEnd(
        "dbus-run-session",
        {"--config-file=" TAMARINDLE_BINARY_DIR "/tests/session-bus.conf", "--", "sh", "-c", session, "session",
         text(launcher()), text(sources_ / "clip.mp4"), text(startedRecord()), text(records_)},
        {}, offscreen(), 120s);
    EXPECT_EQ(ended.status, 0) << ended.errors.toStdString();
    const std::vector<pid_t> pids = started();
    ASSERT_EQ(pids.size(), 8u) << "the job's ffmpeg never ran";

    EXPECT_TRUE(allEndWithin({pids[0]}, 60s)) << "the program stayed without its session";
    EXPECT_TRUE(test::waitUntil([] {
        return test::readFile(xdg::dataHome() / "com.tamarindle.Tamarindle" / "History.json")
                   .find(R"("state":"cancelled")") != std::string::npos;
    })) << "the job was not cancelled";
    EXPECT_TRUE(allEndWithin(pids, 20s)) << "a process outlived the program: " << test::readFile(startedRecord());

    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(records_ / "status"); })) << "the verb did not end";
    EXPECT_EQ(test::readFile(records_ / "status"), "1\n");
    EXPECT_EQ(test::readFile(records_ / "said"), "tamarindle: Tamarindle quit before it answered.\n");
}

}  // namespace
}  // namespace tamarindle
