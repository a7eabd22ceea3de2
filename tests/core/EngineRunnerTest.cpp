#include "core/EngineRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/NumberFormat.h"
#include "core/ProcessCancellation.h"
#include "core/ProcessCapture.h"
#include "core/ProgressScope.h"
#include "tests/BuildPaths.h"
#include "tests/support/DemuxerListing.h"
#include "tests/support/FailureOf.h"
#include "tests/support/Patience.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::failureOf;

const fs::path kShell = "/bin/sh";
const fs::path kHelpers = TAMARINDLE_BINARY_DIR "/Tamarindle/Contents/Helpers";

// The listing's own descriptor is counted too. It adds the same to each call, so the numbers are
// good for comparing with each other, not as exact counts.
std::size_t openDescriptorCount() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The execute permission is needed both to start the script and for the runner's lookup, which
// refuses a file without it.
fs::path writeScript(const test::TempDir& dir, const std::string& name, const std::string& body) {
    auto path = dir.write(name, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return path;
}

// Records what a progress scope publishes.
struct ProgressLog {
    // Guards the values while a run publishes them, possibly from another thread. The tests read
    // them without it once the run has returned. The scope keeps a pointer to this log, so the log
    // must outlive it.
    std::mutex lock;
    std::vector<double> values;
    ProgressScope scope() {
        return ProgressScope([this](double value) {
            std::lock_guard guard(lock);
            values.push_back(value);
        });
    }
};

// Prints "eof" when standard input is empty, then a line for each descriptor from 3 to 1023 open
// in the shell, so a child that inherited nothing prints just "eof". The loop body ends with the
// assignment, not the test, so the script exits with 0 even when nothing is found.
const std::string kDescriptorReport =
    "if read -r line; then echo \"stdin: $line\"; else echo eof; fi; "
    "i=3; while [ $i -lt 1024 ]; do [ -e /proc/$$/fd/$i ] && echo \"open $i\"; i=$((i+1)); done";

TEST(EngineRunner, CancelledTokenRefusesToStartAnything) {
    test::TempDir workspace;
    auto token = ProcessCancellation::create();
    // Cancelled before the run begins, so the run must refuse without creating pipes or a child;
    // the descriptor count and the absent file show both.
    token->cancel();
    EngineRunner runner(kHelpers, token);
    auto before = openDescriptorCount();
    auto failure = failureOf([&] { runner.run(kShell, {"-c", "touch started"}, workspace.path()); });
    EXPECT_TRUE(failure.isCancelled());
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_FALSE(fs::exists(workspace / "started"));
}

TEST(EngineRunner, SpawnFailuresCarryTheirErrorNumber) {
    test::TempDir workspace;
    auto plainFile = workspace.write("plain", "x");
    EngineRunner runner(kHelpers);
    // A missing program gives ENOENT, a plain file as working directory ENOTDIR and a missing
    // working directory ENOENT.
    struct Case {
        fs::path program;
        std::optional<fs::path> workingDirectory;
        int error;
    } cases[] = {
        {workspace / "missing-helper", std::nullopt, ENOENT},
        {kShell, plainFile, ENOTDIR},
        {kShell, workspace / "missing", ENOENT},
    };
    auto before = openDescriptorCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.string() + " in " + c.workingDirectory.value_or("").string());
        auto failure = failureOf([&] { runner.run(c.program, {"-c", "true"}, workspace.path(), c.workingDirectory); });
        // The failure names the program even where the working directory was at fault.
        EXPECT_EQ(failure, posixFailure(c.error, c.program.string()));
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(EngineRunner, ChildSeesEmptyStandardInputAndNoInheritedDescriptor) {
    test::TempDir workspace;
    // Opened without O_CLOEXEC on purpose: only the spawn may keep it out.
    int inherited = open(workspace.write("open", "data").c_str(), O_RDONLY);
    // The report looks from descriptor 3 upwards, so a lower number would escape it. This also
    // catches a failed open, which returns -1.
    ASSERT_GE(inherited, 3);
    EngineRunner runner(kHelpers);
    auto output = runner.run(kShell, {"-c", kDescriptorReport}, workspace.path());
    close(inherited);
    EXPECT_EQ(output, "eof\n");
}

TEST(EngineRunner, ConcurrentRunsLeakNoPipesIntoEachOther) {
    test::TempDir workspace;
    EngineRunner runner(kHelpers);
    // Each thread appends to its own string, so no lock is needed.
    std::vector<std::string> outputs(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run. Eight threads spawning at once give a pipe of one run the chance to slip into
        // another's child, where the report would list it.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round)
                outputs[i] += runner.run(kShell, {"-c", kDescriptorReport + "; echo " + std::to_string(i)},
                                         workspace.path());
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        std::string expected;
        for (int round = 0; round < 5; ++round) expected += "eof\n" + std::to_string(i) + "\n";
        EXPECT_EQ(outputs[i], expected);
    }
}

TEST(EngineRunner, WorkingDirectoryAndEnvironment) {
    test::TempDir workspace;
    fs::create_directory(workspace / "elsewhere");
    setenv("TAMARINDLE_RUNNER_VALUE", "parent", 1);
    EngineRunner runner(kHelpers);
    // An unset variable expands to nothing, so the first run prints "parent" with a trailing
    // space. The PATH check shows that added variables join the inherited environment instead of
    // replacing it.
    const std::string script = "pwd -P; echo \"$TAMARINDLE_RUNNER_VALUE $TAMARINDLE_RUNNER_ADDED\"; "
                               "[ -n \"$PATH\" ] && echo inherited";
    EXPECT_EQ(runner.run(kShell, {"-c", script}, workspace.path()),
              workspace.path().string() + "\nparent \ninherited\n");
    EXPECT_EQ(runner.run(kShell, {"-c", script}, workspace.path(), workspace / "elsewhere", false,
                         {{"TAMARINDLE_RUNNER_VALUE", "child"}, {"TAMARINDLE_RUNNER_ADDED", "added"}}),
              (workspace / "elsewhere").string() + "\nchild added\ninherited\n");
    // The variables given to the child must not have touched this process's own environment.
    EXPECT_STREQ(std::getenv("TAMARINDLE_RUNNER_VALUE"), "parent");
    EXPECT_EQ(std::getenv("TAMARINDLE_RUNNER_ADDED"), nullptr);
    unsetenv("TAMARINDLE_RUNNER_VALUE");
}

TEST(EngineRunner, OutputFloodIsStoppedAtTheCap) {
    test::TempDir workspace;
    EngineRunner runner(kHelpers, nullptr, EngineRunner::conversionOutputLimit);
    // 70 MiB under a 64 MiB cap; the group is stopped before the script ends.
    auto failure = failureOf([&] {
        // If just the pipe broke, head would end and the shell would go on to touch the file, so
        // its absence shows that the shell was stopped too.
        runner.run(kShell, {"-c", "head -c 73400320 /dev/zero; touch finished"}, workspace.path());
    });
    EXPECT_EQ(failure, ConversionFailure::engine("The media engine exceeded the supported diagnostic output limit."));
    EXPECT_FALSE(fs::exists(workspace / "finished"));
    // The overflow has a type of its own, for callers with a cap of their own.
    EXPECT_THROW(EngineRunner(kHelpers, nullptr, 10).run(kShell, {"-c", "head -c 11 /dev/zero"}, workspace.path()),
                 CaptureLimitExceeded);
}

TEST(EngineRunner, KeptDiagnosticsHaveTheirOwnCap) {
    test::TempDir workspace;
    // The last argument caps the kept diagnostics by themselves: 5,000 bytes overflow 1,000
    // although they are far below the output limit.
    EngineRunner runner(kHelpers, nullptr, EngineRunner::conversionOutputLimit, 1000);
    auto failure = failureOf([&] {
        runner.run(kShell, {"-c", "head -c 5000 /dev/zero >&2"}, workspace.path(), std::nullopt, true);
    });
    EXPECT_EQ(failure, ConversionFailure::engine("The media engine exceeded the supported diagnostic output limit."));
    // Without keepDiagnostics only the tail is held, so nothing overflows.
    EXPECT_EQ(runner.run(kShell, {"-c", "head -c 5000 /dev/zero >&2; printf ok"}, workspace.path()), "ok");
}

TEST(EngineRunner, FailedRunsCarryTheTrimmedTailOfTheDiagnostics) {
    test::TempDir workspace;
    EngineRunner runner(kHelpers);
    // What is left of the last 16,000 bytes after trimming: 3 bytes of spaces and newline, 15,995
    // of y, and 2 newlines.
    const std::string tail(15995, 'y');
    struct Case {
        std::string script;
        bool keepDiagnostics;
        // The exit status, or 128 plus the signal's number for a child ended by one: SIGSEGV is
        // 11, which gives 139.
        int code;
        std::string text;
    } cases[] = {
        // 20,000 bytes: the first 4,000 fall outside the last 16,000.
        {"head -c 4000 /dev/zero | tr '\\0' x >&2; printf '  \\n' >&2; head -c 15995 /dev/zero | tr '\\0' y >&2; "
         "printf '\\n\\n' >&2; exit 1",
         false, 1, tail},
        {"head -c 4000 /dev/zero | tr '\\0' x >&2; printf '  \\n' >&2; head -c 15995 /dev/zero | tr '\\0' y >&2; "
         "printf '\\n\\n' >&2; exit 1",
         true, 1, tail},
        {"printf '\\t bad \\377 byte\\r\\n' >&2; exit 2", false, 2, "bad \xEF\xBF\xBD byte"},
        {"exit 3", false, 3, ""},
        {"kill -SEGV $$", false, 139, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.substr(0, 60));
        auto failure = failureOf(
            [&] { runner.run(kShell, {"-c", c.script}, workspace.path(), std::nullopt, c.keepDiagnostics); });
        // The tool is named by its file name, without the folder. Bytes that are not valid UTF-8
        // arrive as U+FFFD, so \377 becomes EF BF BD.
        EXPECT_EQ(failure, ConversionFailure::initFromToolRun("sh", c.code, c.text));
    }
    // A helper that something else stopped is said to be stopped, whatever
    // it wrote: the file is not to blame.
    for (const char* signal : {"KILL", "TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        // These words, from a run that ended by itself, would be taken for a damaged file. After
        // one of these signals they must not decide the message.
        const auto failure = failureOf([&] {
            runner.run(kShell, {"-c", std::string("echo 'Invalid data found when processing input' >&2; kill -") +
                                          signal + " $$"},
                       workspace.path());
        });
        EXPECT_EQ(failure, ConversionFailure::failed("The local sh engine was stopped before it finished.", "Try again.",
                                                     std::string("sh ended on SIG") + signal + "."));
    }
}

TEST(EngineRunner, BackgroundProcessLeftInTheGroupIsKilled) {
    test::TempDir workspace;
    EngineRunner runner(kHelpers);
    // The background sleep holds standard output open: the run can only
    // return once the group has been killed.
    auto output = runner.run(kShell, {"-c", "sleep 60 & echo $!"}, workspace.path());
    // The script prints the background process's number as its first line.
    auto pid = parseInteger(output.substr(0, output.find('\n')));
    ASSERT_TRUE(pid) << output;
    auto stat = fs::path("/proc") / formatInteger(*pid) / "stat";
    bool gone = false;
    // Up to 100 looks 50 ms apart give the process about five seconds to go.
    for (int attempt = 0; attempt < 100 && !gone; ++attempt) {
        auto text = test::readFile(stat);
        // The command's name stands in parentheses and may hold a ")" itself, so the last one is
        // sought. The state follows it, as in "1234 (sleep) Z 1": a Z is a process already dead
        // but not reaped by its parent.
        auto close = text.rfind(')');
        gone = text.empty() || (close != std::string::npos && text.compare(close, 4, ") Z ") == 0);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone) << "the background process is still running";
}

TEST(EngineRunner, CancellingStopsTheChildWhateverItDoes) {
    test::TempDir workspace;
    struct Case {
        std::string name;
        std::string onTerm;
        bool survivesTerm;
        std::string noted;
    } cases[] = {
        {"ignores SIGTERM", "", true, ""},
        {"notes SIGTERM and goes on", "echo term > got-term", true, "term\n"},
        {"exits with 0 on SIGTERM", "echo term > got-term; exit 0", false, "term\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one workspace, so a note left by the case before would pass for this
        // one's.
        fs::remove(workspace / "got-term");
        auto token = ProcessCancellation::create();
        EngineRunner runner(kHelpers, token);
        auto started = std::chrono::steady_clock::now();
        // An empty action makes the shell ignore the signal. "ready" is printed after the trap is
        // set, so the SIGTERM cannot arrive too early. The short sleeps let the shell get to its
        // trap soon, as it runs one after the current command ends.
        std::string script = "trap '" + c.onTerm + "' TERM; echo ready; while :; do sleep 0.05; done";
        auto failure = failureOf([&] {
            runner.run(kShell, {"-c", script}, workspace.path(), std::nullopt, false, {},
                       [&](const std::string& line) {
                           // Cancelling from the line handler puts the cancel in the middle of the
                           // run, with the child known to be alive.
                           if (line == "ready") token->cancel();
                       });
        });
        // The run counts as cancelled even where the child answered SIGTERM by exiting with 0.
        EXPECT_TRUE(failure.isCancelled());
        // SIGTERM came first; a child that survived it was ended by the
        // SIGKILL a second later.
        EXPECT_EQ(test::readFile(workspace / "got-term"), c.noted);
        // The 900 ms lie a little under the second between the two signals, to leave room for
        // timing.
        if (c.survivesTerm) {
            EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
        }
    }
}

// Whether the process has ended: gone, or a zombie not reaped yet.
bool hasEnded(pid_t pid) {
    // An empty text means that the process has no stat file any more, so it is gone.
    auto text = test::readFile(fs::path("/proc") / formatInteger(pid) / "stat");
    auto close = text.rfind(')');
    return text.empty() || (close != std::string::npos && text.compare(close, 4, ") Z ") == 0);
}

TEST(EngineRunner, AProcessThatLeftTheGroupEndsWithTheRun) {
    test::TempDir workspace;
    // setsid takes a shell out of the child's group, beyond the group kill,
    // with both pipes still open; the child goes on once it is out. A run
    // that waited for the pipes would see the shell's late line, and the
    // shell must not outlive the run either way.
    const std::string detach = "setsid sh -c 'echo $$ > detached; sleep 30; echo late' & "
                               "while [ ! -s detached ]; do sleep 0.01; done; ";
    struct Case {
        std::string name;
        std::string script;
        // Whether the handler cancels on "ready"; otherwise the child exits by itself after
        // "done".
        bool cancel;
    } cases[] = {
        {"the child exits", detach + "echo done", false},
        {"the run is cancelled", detach + "echo ready; while :; do sleep 0.05; done", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto token = ProcessCancellation::create();
        EngineRunner runner(kHelpers, token);
        std::vector<std::string> lines;
        auto handler = [&](const std::string& line) {
            lines.push_back(line);
            if (line == "ready" && c.cancel) token->cancel();
        };
        try {
            runner.run(kShell, {"-c", c.script}, workspace.path(), std::nullopt, false, {}, handler);
            // Reaching this is right just for the child that exits by itself; a cancelled run has
            // to throw.
            EXPECT_FALSE(c.cancel) << "the cancelled run succeeded";
        } catch (const ConversionFailure& failure) {
            EXPECT_TRUE(c.cancel && failure.isCancelled()) << failure.what();
        }
        // One line and no more: "late" here would mean that the run had waited for the shell that
        // left the group.
        EXPECT_EQ(lines, std::vector<std::string>{c.cancel ? "ready" : "done"});
        auto text = test::readFile(workspace / "detached");
        // The detached shell wrote its own process number; the single quotes in the script keep
        // the outer shell from putting in its own.
        auto detached = parseInteger(text.substr(0, text.find('\n')));
        ASSERT_TRUE(detached);
        const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
        // The shell may take a moment to disappear after the run returns, so its end is polled for
        // up to the time limit.
        while (!hasEnded(static_cast<pid_t>(*detached)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(hasEnded(static_cast<pid_t>(*detached))) << "the detached shell outlived the run";
        ::kill(-static_cast<pid_t>(*detached), SIGKILL);
    }
}

TEST(EngineRunner, AThrowingLineHandlerFailsTheRun) {
    test::TempDir workspace;
    EngineRunner runner(kHelpers);
    // A ConversionFailure from the handler comes out of the run unchanged; another exception comes
    // out converted by initFromError.
    struct Case {
        std::string name;
        std::function<void()> raise;
        ConversionFailure expected;
    } cases[] = {
        {"a failure", [] { throw ConversionFailure::invalid("The progress made no sense."); },
         ConversionFailure::invalid("The progress made no sense.")},
        {"another exception", [] { throw std::runtime_error("handler broke"); },
         ConversionFailure::initFromError(std::runtime_error("handler broke"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The child would write forever: only its stop ends the run.
        auto failure = failureOf([&] {
            runner.run(kShell, {"-c", "while :; do echo line; sleep 0.05; done"}, workspace.path(), std::nullopt,
                       false, {}, [&](const std::string&) { c.raise(); });
        });
        EXPECT_EQ(failure, c.expected);
    }
}

TEST(EngineRunner, ARelativeHelperFolderRunsTheRealHelper) {
    test::TempDir root, workspace;
    writeScript(root, "helpers/tool", "echo real\n");
    // What a spawn resolving the relative path inside the workspace would run.
    writeScript(workspace, "helpers/tool", "echo planted\n");
    // The destructor goes back even if the test throws. As it is declared after the temporary
    // folders it runs before theirs, so the process has left the folder by the time that is
    // removed.
    struct CurrentFolder {
        // Initialized before the constructor's body runs, so it holds the folder from before the
        // change.
        fs::path previous = fs::current_path();
        explicit CurrentFolder(const fs::path& folder) { fs::current_path(folder); }
        ~CurrentFolder() { fs::current_path(previous); }
    } inRoot(root.path());
    EngineRunner runner(fs::path("helpers"));
    // The two ways to a helper are checked: looked up by name in the runner's folder, and given as
    // a relative path.
    std::string fromFolder = runner.run(runner.executable("tool"), {}, workspace.path());
    std::string direct = runner.run(fs::path("helpers/tool"), {}, workspace.path());
    // The runner has made its relative folder absolute, so a child's working directory no longer
    // matters to it.
    EXPECT_EQ(runner.directory(), root / "helpers");
    EXPECT_EQ(fromFolder, "real\n");
    EXPECT_EQ(direct, "real\n");
}

TEST(EngineRunner, KeptDiagnosticsFollowStandardOutput) {
    test::TempDir workspace;
    EngineRunner runner(kHelpers);
    // The diagnostic is written first and the output 0.1 s later, yet the output leads in the
    // result.
    EXPECT_EQ(runner.run(kShell, {"-c", "printf e >&2; sleep 0.1; printf o"}, workspace.path(), std::nullopt, true),
              "oe");
}

TEST(EngineRunner, LineHandlerSeesCompleteLinesOnly) {
    test::TempDir workspace;
    EngineRunner runner(kHelpers);
    std::vector<std::string> lines;
    auto handler = [&](const std::string& line) { lines.push_back(line); };
    // The pause splits the output into two writes. The "d" has no newline, so it is not handed
    // over, while "b" keeps its carriage return.
    auto result = runner.run(kShell, {"-c", "printf 'a\\nb\\r\\n'; sleep 0.1; printf 'c\\377\\nd'; printf e >&2"},
                             workspace.path(), std::nullopt, false, {}, handler);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b\r", "c\xEF\xBF\xBD"}));
    // Standard output went to the handler and the diagnostics were not asked for, so nothing is
    // left to return.
    EXPECT_EQ(result, "");

    lines.clear();
    result = runner.run(kShell, {"-c", "printf 'a\\n'; printf e >&2"}, workspace.path(), std::nullopt, true, {},
                        handler);
    EXPECT_EQ(lines, std::vector<std::string>{"a"});
    EXPECT_EQ(result, "e");
}

TEST(EngineRunner, LinesHandedToTheHandlerAreNotCountedAgainstTheCap) {
    test::TempDir workspace;
    // The 200 lines come to 3,090 bytes (10 of 14, 90 of 15 and 100 of 16), far over this cap,
    // while the longest just fits it.
    EngineRunner runner(kHelpers, nullptr, 16);
    std::size_t count = 0;
    runner.run(kShell, {"-c", "i=0; while [ $i -lt 200 ]; do echo \"line number $i\"; i=$((i+1)); done"},
               workspace.path(), std::nullopt, false, {}, [&](const std::string&) { ++count; });
    EXPECT_EQ(count, 200u);
}

TEST(EngineRunner, UnobservableExitIsAFailureNotASuccess) {
    test::TempDir workspace;
    EngineRunner runner(kHelpers);
    // With SIGCHLD ignored the system reaps children itself, so their exit can
    // never be waited for.
    struct sigaction ignore {}, previous{};
    ignore.sa_handler = SIG_IGN;
    // This holds for the whole process, so the previous action is saved, and put back before the
    // assertion so that later runs can wait for their children.
    sigaction(SIGCHLD, &ignore, &previous);
    auto failure = failureOf([&] { runner.run(kShell, {"-c", "exit 0"}, workspace.path()); });
    sigaction(SIGCHLD, &previous, nullptr);
    // The script exits with 0, but an exit that nobody saw must not be reported as a success.
    EXPECT_EQ(failure, ConversionFailure::engine("The helper’s exit could not be observed."));
}

TEST(EngineRunner, ExecutableLookup) {
    test::TempDir helpers;
    fs::create_directory(helpers / "ffmpeg");
    helpers.write("zip", "not executable");
    auto gzip = writeScript(helpers, "gzip", "exit 0\n");
    EngineRunner runner(helpers.path());
    EXPECT_EQ(runner.executable("gzip"), gzip);
    // Three ways to be unusable, with one message: no such file, a folder of that name, and a file
    // without the execute permission.
    for (std::string name : {"webpmux", "ffmpeg", "zip"}) {
        auto failure = failureOf([&] { runner.executable(name); });
        EXPECT_EQ(failure, ConversionFailure::unavailable("The local " + name +
                                                          " engine is missing. Reinstall Tamarindle."));
    }
}

TEST(EngineRunner, DefaultDirectoryIsFoundFromTheProgram) {
    test::TempDir dir;
    // The first tree has both folders, to show that Helpers wins over Resources.
    for (auto folder : {"full/Contents/Helpers", "full/Contents/Resources", "resources/Contents/Resources", "bare/bin"})
        fs::create_directories(dir / folder);
    // The program's folder is left for its parent, and the search goes on there: Contents/Helpers
    // first, then Contents/Resources with Tools added, and last a Tools folder beside bin. The
    // tests create no Tools folder, so it need not exist to be chosen.
    EXPECT_EQ(EngineRunner::defaultDirectoryFor(dir / "full/bin/tamarindle"), dir / "full/Contents/Helpers");
    EXPECT_EQ(EngineRunner::defaultDirectoryFor(dir / "resources/bin/tamarindle"),
              dir / "resources/Contents/Resources/Tools");
    EXPECT_EQ(EngineRunner::defaultDirectoryFor(dir / "bare/bin/tamarindle"), dir / "bare/Tools");
    EXPECT_EQ(EngineRunner().directory(), EngineRunner::defaultDirectoryFor(fs::read_symlink("/proc/self/exe")));
}

TEST(EngineRunner, ProgressLines) {
    struct Case {
        std::string line;
        std::vector<double> published;
    } cases[] = {
        {"out_time_us=5000000", {0.5}},
        {"out_time_us=+2500000", {0.25}},
        {"progress=end", {1}},
        {"out_time_us=20000000", {1}},
        {"out_time_us=N/A", {}},
        {"out_time_us=-5", {}},
        {"out_time_us=", {}},
        {"out_time_us=nan", {}},
        {"progress=continue", {}},
        {"progress=end\r", {}},
        {"frame=12", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ProgressLog log;
        // The total is 10 seconds in microseconds: 5,000,000 of 10,000,000 gives 0.5, and
        // 20,000,000 is held at 1. A negative or unreadable time publishes nothing instead of 0,
        // and the end line must match exactly, so a trailing carriage return spoils it.
        EngineRunner::parseProgressLine(c.line, log.scope(), 10'000'000);
        EXPECT_EQ(log.values, c.published);
    }
}

TEST(EngineRunner, FfmpegCommandLine) {
    test::TempDir helpers, workspace, temporary, media;
    // Aliases are made under TMPDIR, so pointing it at an empty folder of the test's own lets the
    // checks below find them, and find them gone.
    test::ScopedEnvironment scope("TMPDIR", temporary.path().string());
    // Records its command line and writes ffmpeg's progress lines.
    writeScript(helpers, "ffmpeg",
                "printf '%s\\n' \"$@\" > arguments\n"
                "printf 'out_time_us=N/A\\nout_time_us=5000000\\nprogress=end\\n'\n");
    auto input = media.write("50% done.mov", "");
    // The output's name holds a %d as well, but it must reach ffmpeg as it is: just the input is
    // replaced by an alias.
    const std::string output = "/out%d/result.mov";
    const std::vector<std::string> prefix{"-hide_banner", "-nostdin", "-loglevel", "error", "-n"};
    EngineRunner runner(helpers.path());

    struct Case {
        std::string name;
        bool silent;
        double duration;
        // Progress options are expected for a usable duration with a scope that listens. Without
        // them the script's progress lines go unread.
        bool progressOptions;
        std::vector<double> published;
    } cases[] = {
        {"progress", false, 10, true, {0.5, 1}},
        {"no duration", false, 0, false, {1}},
        {"duration not a number", false, std::nan(""), false, {1}},
        {"infinite duration", false, INFINITY, false, {1}},
        {"silent scope", true, 10, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressLog log;
        runner.ffmpeg({"-i", input.string(), "-c", "copy", output}, workspace.path(),
                      c.silent ? ProgressScope::silent() : log.scope(), c.duration);
        // With no usable duration a successful run still publishes its final 1. With progress
        // lines the 1 appears once, not a second time when the run ends.
        EXPECT_EQ(log.values, c.published);

        std::vector<std::string> arguments;
        auto text = test::readFile(workspace / "arguments");
        // The script wrote an argument to a line, each ended by a newline, so nothing remains
        // after the last one found.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            arguments.push_back(text.substr(start, end - start));
        auto expected = prefix;
        if (c.progressOptions) expected.insert(expected.end(), {"-progress", "pipe:1", "-nostats"});
        std::size_t at = expected.size();
        expected.insert(expected.end(), {"-i", "(alias)", "-c", "copy", output});
        ASSERT_EQ(arguments.size(), expected.size());
        fs::path alias = arguments[at + 1];
        // The alias's full path is not known beforehand, so it is copied into the expected list
        // for the comparison, and its folder, prefix and extension are checked one by one below.
        expected[at + 1] = alias.string();
        EXPECT_EQ(arguments, expected);
        // The alias lies one folder deep in the temporary folder: the run makes a folder, and the
        // alias goes into that.
        EXPECT_EQ(alias.parent_path().parent_path(), temporary.path());
        EXPECT_EQ(alias.filename().string().rfind("input-", 0), 0u);
        EXPECT_EQ(alias.extension(), ".mov");
        // The aliases are gone with the run.
        EXPECT_TRUE(fs::is_empty(temporary.path()));
    }

    // The workspace holds no ffmpeg, so the run fails in the lookup, with the same message as
    // executable() gives.
    EngineRunner empty(workspace.path());
    auto missing = failureOf([&] { empty.ffmpegWithoutProgress({"-version"}, workspace.path()); });
    EXPECT_EQ(missing, ConversionFailure::unavailable("The local ffmpeg engine is missing. Reinstall Tamarindle."));
}

// A run that reads its whole input before it writes anything reports the
// reading as it goes, from the system's count of what the helper has read:
// the stand-in reads half its input in one call, waits until the progress
// has shown that half, then reads the rest.
TEST(EngineRunner, FfmpegReadingFirstReportsTheReadingAsItGoes) {
    test::TempDir helpers, workspace, media;
    // sysread goes round perl's buffering, so one call takes 100,000 of the 200,000 bytes. The
    // file "seen" is looked for in the workspace, the child's working directory; after 3,000 waits
    // of 0.01 s, about 30 seconds, the script goes on without it.
    const fs::path program =
        helpers.write("ffmpeg",
                      "#!/usr/bin/perl\n"
                      "my ($at) = grep { $ARGV[$_] eq '-i' } 0 .. $#ARGV;\n"
                      "open(my $in, '<', $ARGV[$at + 1]) or die;\n"
                      "sysread($in, my $half, 100000);\n"
                      "for (my $i = 0; $i < 3000 && !-e 'seen'; ++$i) { select(undef, undef, undef, 0.01); }\n"
                      "sysread($in, my $rest, 100000);\n");
    fs::permissions(program, fs::perms::owner_all);
    const auto input = media.write("input.mov", std::string(200'000, 'a'));
    std::mutex lock;
    std::vector<double> values;
    const ProgressScope progress([&](double value) {
        std::lock_guard guard(lock);
        values.push_back(value);
        // The file lets the helper go on to its second half. Half the input read shows as about
        // 0.25, which lies in this range; the lower bound keeps an earlier, smaller value from
        // releasing it.
        if (value >= 0.2 && value < 0.5) std::ofstream(workspace / "seen").put('\n');
    });
    EngineRunner(helpers.path())
        .ffmpegReadingFirst({"-i", input.string(), "out.gif"}, workspace.path(), progress, 0, 200'000);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 1);
    // The first half of the progress is the reading's: half the input read
    // is a quarter, and a little more for what the interpreter read to start.
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](double value) { return value >= 0.25 && value < 0.3; }))
        << ::testing::PrintToString(values);
}

// ffmpeg 5.1 ends with status 0 when its output's trailer or its close
// fails: those words fail the run as a non-zero status would; an ordinary
// error line of a successful run does not.
TEST(EngineRunner, FfmpegWriteErrorsFailARunThatEndedWithZero) {
    test::TempDir helpers, workspace;
    EngineRunner runner(helpers.path());
    // The text passes through single quotes and printf in the script, so it must hold no
    // apostrophe and no percent sign, and its \n becomes a newline there. The helper exits with 0,
    // so a failure can come just from the words.
    const auto runWith = [&](const std::string& diagnostics) {
        writeScript(helpers, "ffmpeg", "printf '" + diagnostics + "' >&2\nexit 0\n");
        return test::failureMessage([&] { runner.ffmpegWithoutProgress({"-i", "in.mp4", "out.mkv"}, workspace.path()); });
    };
    const std::string noSpace = "There isn’t enough free space on the disk.";
    EXPECT_EQ(runWith("Error writing trailer of out.mkv: No space left on device\\nError closing file out.mkv: No "
                      "space left on device\\n"),
              noSpace);
    EXPECT_EQ(runWith("Error closing file out.mkv: Disk quota exceeded\\n"), noSpace);
    EXPECT_EQ(runWith("Error writing trailer of out.mkv: Input/output error\\n"),
              "The media engine couldn’t process this file.");
    EXPECT_EQ(runWith("[mp3 @ 0x1] Header missing\\n"), "(no failure)");
}

TEST(EngineRunner, ProbeRejectsJsonThatIsNoObject) {
    test::TempDir helpers, workspace;
    // A probe first asks the helper for its demuxers, so the script has to answer that before it
    // comes to its own output.
    writeScript(helpers, "ffprobe", test::demuxerListingLine + std::string("echo '[1, 2]'\n"));
    EngineRunner runner(helpers.path());
    EXPECT_EQ(failureOf([&] { runner.probe(workspace / "clip.mp4", workspace.path()); }),
              ConversionFailure::invalid("Unable to inspect this media file."));
    writeScript(helpers, "ffprobe", test::demuxerListingLine + std::string("echo 'not json'\n"));
    // Text that does not parse lets the JSON library's exception through, unlike valid JSON of the
    // wrong kind above.
    EXPECT_THROW(runner.probe(workspace / "clip.mp4", workspace.path()), nlohmann::json::parse_error);
}

TEST(EngineRunner, ProbesAskForTheDemuxersOncePerHelperFile) {
    test::TempDir helpers, workspace;
    const fs::path asked = workspace / "asked";
    // Lists one demuxer, noting each listing in `asked`; a probe answers
    // with the whitelist it was given ("-v error -format_whitelist LIST").
    const auto install = [&](const std::string& demuxer) {
        // The spaces round $* let " -demuxers " match as a whole argument wherever it stands. In a
        // probe the whitelist is the fourth argument, hence $4.
        writeScript(helpers, "ffprobe",
                    "case \" $* \" in *' -demuxers '*) echo >> '" + asked.string() + "'; printf ' --\\n D  " +
                        demuxer + "  Some format\\n'; exit 0;; esac\necho \"{\\\"whitelist\\\": \\\"$4\\\"}\"\n");
    };
    const auto askedCount = [&] {
        const std::string text = test::readFile(asked);
        return std::count(text.begin(), text.end(), '\n');
    };
    install("matroska,webm");
    const EngineRunner runner(helpers.path());
    // Jobs that start together wait for one listing.
    std::vector<std::string> lists(8);
    std::vector<std::thread> threads;
    for (std::string& list : lists)
        threads.emplace_back([&] { list = runner.probe(workspace / "clip.mkv", workspace.path())["whitelist"]; });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(lists, std::vector<std::string>(8, "matroska,webm"));
    EXPECT_EQ(runner.probe(workspace / "clip.mkv", workspace.path())["whitelist"], "matroska,webm");
    // Nine probes so far, eight at once and one later, have cost one listing.
    EXPECT_EQ(askedCount(), 1);

    // Another helper at the same path is asked again.
    install("mov,mp4,m4a,3gp,3g2,mj2,hls");
    // The new helper lists hls too, but the whitelist handed to the probe leaves it out.
    EXPECT_EQ(runner.probe(workspace / "clip.mp4", workspace.path())["whitelist"], "mov,mp4,m4a,3gp,3g2,mj2");
    // The notes add up over both helpers: one listing each.
    EXPECT_EQ(askedCount(), 2);
}

TEST(EngineRunner, FailedRunsLeaveNoAliasesBehind) {
    test::TempDir helpers, workspace, temporary, media;
    test::ScopedEnvironment scope("TMPDIR", temporary.path().string());
    // Notes that it was handed a live alias, then fails.
    const std::string failing = "for a; do case $a in */tamarindle-inputs-*/*) [ -L \"$a\" ] && echo \"$0\" >> "
                                "aliased;; esac; done\n"
                                "echo 'Invalid data found when processing input' >&2; exit 1\n";
    // The listing has to succeed, or the probe would fail before it was handed an alias.
    writeScript(helpers, "ffprobe", test::demuxerListingLine + failing);
    writeScript(helpers, "ffmpeg", failing);
    auto input = media.write("50% done.mov", "");
    EngineRunner runner(helpers.path());
    const std::string damaged = "The file appears to be damaged or isn’t a valid media file.";
    EXPECT_EQ(failureOf([&] { runner.probe(input, workspace.path()); }).errorDescription(), damaged);
    EXPECT_EQ(failureOf([&] {
                  runner.ffmpegWithoutProgress({"-i", input.string(), (workspace / "out.mkv").string()},
                                               workspace.path());
              }).errorDescription(),
              damaged);
    // One line from each helper, in the order of the runs: both got a link that was live while
    // they ran, and just the input was aliased, as the output would have added a line.
    EXPECT_EQ(test::readFile(workspace / "aliased"), (helpers / "ffprobe").string() + "\n" +
                                                         (helpers / "ffmpeg").string() + "\n");
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

// Real ffmpeg and ffprobe from the staged helper folder.
class EngineRunnerMedia : public ::testing::Test {
protected:
    // Makes a one-second clip of 10 frames from ffmpeg's own test picture, under a name with a %d
    // in it. A fatal assertion here keeps the test body from running without its clip.
    void SetUp() override {
        EngineRunner runner(kHelpers);
        clip_ = media_ / "clip%d.mp4";
        runner.ffmpegWithoutProgress({"-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=10", "-pix_fmt",
                                      "yuv420p", clip_.string()},
                                     workspace_.path());
        ASSERT_TRUE(fs::is_regular_file(clip_));
    }

    test::TempDir media_, workspace_, temporary_;
    fs::path clip_;
};

TEST_F(EngineRunnerMedia, ProbeReadsAPercentNameThroughAnAlias) {
    test::ScopedEnvironment scope("TMPDIR", temporary_.path().string());
    auto json = EngineRunner(kHelpers).probe(clip_, workspace_.path());
    // ffprobe was handed the alias, not the original name.
    fs::path seen = json["format"]["filename"].get<std::string>();
    EXPECT_EQ(seen.parent_path().parent_path(), temporary_.path());
    EXPECT_EQ(seen.extension(), ".mp4");
    auto duration = parseDouble(json["format"]["duration"].get<std::string>());
    ASSERT_TRUE(duration);
    // The container's duration need not be exactly one second, so a twentieth is allowed either
    // way.
    EXPECT_NEAR(*duration, 1.0, 0.05);
    ASSERT_FALSE(json["streams"].empty());
    EXPECT_EQ(json["streams"][0]["codec_type"], "video");
    EXPECT_EQ(json["streams"][0]["width"], 160);
    EXPECT_TRUE(fs::is_empty(temporary_.path()));
}

TEST_F(EngineRunnerMedia, FfmpegConvertsWithProgress) {
    ProgressLog log;
    auto output = workspace_ / "out.mkv";
    EngineRunner(kHelpers).ffmpeg({"-i", clip_.string(), "-c:v", "libx264", "-preset", "ultrafast", output.string()},
                                  workspace_.path(), log.scope(), 1.0);
    ASSERT_FALSE(log.values.empty());
    // Progress must not go backwards, and it has to end at 1.
    EXPECT_TRUE(std::is_sorted(log.values.begin(), log.values.end()));
    EXPECT_EQ(log.values.back(), 1.0);
    // The output is probed as well, since full progress alone does not show that a video was
    // written.
    auto json = EngineRunner(kHelpers).probe(output, workspace_.path());
    EXPECT_EQ(json["streams"][0]["codec_name"], "h264");
}

TEST_F(EngineRunnerMedia, FfmpegReadsAnImageWhoseNameLooksLikeAPattern) {
    EngineRunner runner(kHelpers);
    // Handed over as is, ffmpeg would look for "shot0.png", "shot1.png"...
    auto shot = media_ / "shot%d.png";
    // With -update 1 ffmpeg takes the output's name literally, so the file really is called
    // shot%d.png.
    runner.ffmpegWithoutProgress({"-i", clip_.string(), "-frames:v", "1", "-update", "1", shot.string()},
                                 workspace_.path());
    ASSERT_TRUE(fs::is_regular_file(shot));
    auto output = workspace_ / "shot.jpg";
    // This succeeds just if ffmpeg finds the one file, not a numbered series, which is the alias's
    // work.
    runner.ffmpegWithoutProgress({"-i", shot.string(), "-frames:v", "1", "-update", "1", output.string()},
                                 workspace_.path());
    EXPECT_TRUE(fs::is_regular_file(output));
}

TEST_F(EngineRunnerMedia, FfmpegFailureIsClassified) {
    auto garbage = media_.write("garbage.mp4", "this is not a video");
    auto failure = failureOf([&] {
        EngineRunner(kHelpers).ffmpegWithoutProgress({"-i", garbage.string(), (workspace_ / "x.mkv").string()},
                                                     workspace_.path());
    });
    EXPECT_EQ(failure.kind(), ConversionFailure::Kind::failed);
    EXPECT_EQ(failure.errorDescription(), "The file appears to be damaged or isn’t a valid media file.");
    // Fatal, because the next line reads through the optional.
    ASSERT_TRUE(failure.details());
    // The message is a plain sentence for the user, while ffmpeg's own words stay in the details.
    EXPECT_NE(failure.details()->find("Invalid data found when processing input"), std::string::npos);
}

}  // namespace
}  // namespace tamarindle
