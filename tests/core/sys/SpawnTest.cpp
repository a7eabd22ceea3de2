#include "core/sys/Spawn.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/ApplicationFolder.h"
#include "core/NumberFormat.h"
#include "tests/support/Patience.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace tamarindle {
namespace {

struct Outcome {
    int error = 0;
    std::string out;
    std::string err;
    int status = 0;
    pid_t pid = 0;
    pid_t groupWhileAlive = 0;
};

// The guard beside this test program, as the engine finds it.
const std::string kGuard = childGuard().string();

std::string drain(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return bytes;
}

// Starts the program with both outputs on pipes made without O_CLOEXEC, so
// that only the spawn itself keeps them from leaking. No test macros: a
// forked test child uses it too.
Outcome spawn(std::vector<std::string> arguments, const char* workingDirectory = nullptr,
              const std::string& guard = kGuard, bool ownSession = false) {
    Outcome outcome;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        outcome.error = errno;
        return outcome;
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    outcome.error = cc_spawn(guard.c_str(), argv[0], argv.data(), environ, workingDirectory, outPipe[1], errPipe[1],
                             &outcome.pid, ownSession);
    close(outPipe[1]);
    close(errPipe[1]);
    if (outcome.error == 0) outcome.groupWhileAlive = getpgid(outcome.pid);
    outcome.out = drain(outPipe[0]);
    outcome.err = drain(errPipe[0]);
    if (outcome.error == 0) {
        while (waitpid(outcome.pid, &outcome.status, 0) < 0 && errno == EINTR) {
        }
    }
    return outcome;
}

TEST(Spawn, AMissingProgramOrGuardGivesEnoent) {
    test::TempDir dir;
    EXPECT_EQ(spawn({(dir / "no-such-program").string()}).error, ENOENT);
    EXPECT_EQ(spawn({"/bin/true"}, nullptr, (dir / "no-such-guard").string()).error, ENOENT);
}

TEST(Spawn, ProgramIsNotLookedUpInPath) {
    auto outcome = spawn({"true"});
    EXPECT_EQ(outcome.error, ENOENT);
}

TEST(Spawn, OutputsGoToTheGivenDescriptorsAndTheChildRunsInTheGuardsGroup) {
    // The fifth field of the shell's stat is its process group.
    auto outcome = spawn({"/bin/sh", "-c", "echo out; echo err >&2; cut -d' ' -f5 /proc/$$/stat; exit 3"});
    ASSERT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.out, "out\n" + formatInteger(outcome.pid) + "\n");
    EXPECT_EQ(outcome.err, "err\n");
    ASSERT_TRUE(WIFEXITED(outcome.status));
    EXPECT_EQ(WEXITSTATUS(outcome.status), 3);
    // The guard has left the group: a signal to it does not reach the guard.
    EXPECT_EQ(outcome.groupWhileAlive, getpgrp());
}

TEST(Spawn, InASessionOfItsOwnTheProgramLeadsItsGroupAndTheGuardPassesOnAnEnd) {
    // The sixth field of the shell's stat is its session; what it starts
    // stays in its group, which a signal through the guard ends.
    auto outcome = spawn({"/bin/sh", "-c",
                          "echo $$; cut -d' ' -f5,6 /proc/$$/stat; sleep 600 & echo $!; kill -TERM $PPID; wait"},
                         nullptr, kGuard, true);
    ASSERT_EQ(outcome.error, 0);
    std::istringstream lines(outcome.out);
    std::string shell, groupAndSession, sleeper;
    std::getline(lines, shell);
    std::getline(lines, groupAndSession);
    std::getline(lines, sleeper);
    EXPECT_EQ(groupAndSession, shell + " " + shell);
    EXPECT_NE(shell, formatInteger(outcome.pid));
    ASSERT_TRUE(WIFSIGNALED(outcome.status));
    EXPECT_EQ(WTERMSIG(outcome.status), SIGTERM);
    // Gone with the rest of what the guard had below it.
    EXPECT_NE(::kill(std::stoi(sleeper), 0), 0);
}

TEST(Spawn, TheGuardEndsAsTheProgramDid) {
    auto outcome = spawn({"/bin/sh", "-c", "kill -TERM $$"});
    ASSERT_EQ(outcome.error, 0);
    ASSERT_TRUE(WIFSIGNALED(outcome.status));
    EXPECT_EQ(WTERMSIG(outcome.status), SIGTERM);
}

TEST(Spawn, AStepThatCannotBeSetUpFailsTheSpawn) {
    // Ignored, a refused output descriptor would leave the child writing into
    // this process's own standard output.
    struct Case {
        int standardOutput;
        int standardError;
    } cases[] = {{-1, 2}, {1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.standardOutput) + " " + std::to_string(c.standardError));
        std::string program = "/bin/true";
        char* argv[] = {program.data(), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(cc_spawn(kGuard.c_str(), program.c_str(), argv, environ, nullptr, c.standardOutput, c.standardError,
                           &pid),
                  EBADF);
        EXPECT_EQ(pid, 0);
    }
}

TEST(Spawn, WorkingDirectory) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "inside");
    auto plainFile = dir.write("plain", "x");
    auto current = std::filesystem::current_path().string();
    struct Case {
        std::optional<std::string> directory;
        int error;
        std::string printed;
    } cases[] = {
        {std::nullopt, 0, current + "\n"},
        {(dir / "inside").string(), 0, (dir / "inside").string() + "\n"},
        {plainFile.string(), ENOTDIR, ""},
        {(dir / "missing").string(), ENOENT, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory.value_or("(none)"));
        auto outcome = spawn({"/bin/sh", "-c", "pwd -P"}, c.directory ? c.directory->c_str() : nullptr);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.out, c.printed);
    }
}

TEST(Spawn, ChildSeesEmptyStandardInputAndNoInheritedDescriptor) {
    test::TempDir dir;
    // Opened without O_CLOEXEC on purpose: only the spawn may keep it out.
    int inherited = open(dir.write("open", "data").c_str(), O_RDONLY);
    ASSERT_GE(inherited, 3);
    auto outcome = spawn({"/bin/sh", "-c",
                          "if read -r line; then echo \"stdin: $line\"; else echo eof; fi; "
                          "i=3; while [ $i -lt 1024 ]; do [ -e /proc/$$/fd/$i ] && echo \"open $i\"; "
                          "i=$((i+1)); done"});
    close(inherited);
    ASSERT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.out, "eof\n");
}

TEST(Spawn, ChildStartsWithDefaultSignalsAndAnEmptyMask) {
    struct sigaction ignore {}, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &previous);
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);

    auto outcome = spawn({"/bin/grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"});

    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    sigaction(SIGINT, &previous, nullptr);
    ASSERT_EQ(outcome.error, 0);
    unsigned long long blockedSet = 0, ignoredSet = 0;
    ASSERT_EQ(sscanf(outcome.out.c_str(), "SigBlk: %llx SigIgn: %llx", &blockedSet, &ignoredSet), 2) << outcome.out;
    EXPECT_EQ(blockedSet, 0u);
    // The C library keeps its own internal signals (those between 31 and
    // SIGRTMIN) ignored in every child; every signal a program can use is at
    // its default.
    unsigned long long internal = 0;
    for (int signal = 32; signal < SIGRTMIN; ++signal) internal |= 1ull << (signal - 1);
    EXPECT_EQ(ignoredSet & ~internal, 0u);
}

// Whether the process has ended: gone, or a zombie not reaped yet.
bool hasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto nameEnd = line.rfind(')');
    return nameEnd == std::string::npos || line.compare(nameEnd + 2, 1, "Z") == 0;
}

bool allEnd(const std::vector<pid_t>& pids) {
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    for (;;) {
        if (std::all_of(pids.begin(), pids.end(), hasEnded)) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(Spawn, EverythingTheChildStartedDiesWithAParentThatIsKilled) {
    // The program prints the pids of a grandchild in its group and of one in
    // a session of its own, then its own, and waits.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        close(report[0]);
        std::string program = "/bin/sh", option = "-c",
                    script = "sleep 300 & echo $!; setsid sleep 300 & echo $!; echo $$; wait";
        char* argv[] = {program.data(), option.data(), script.data(), nullptr};
        const int null = open("/dev/null", O_WRONLY);
        pid_t child = 0;
        if (cc_spawn(kGuard.c_str(), program.c_str(), argv, environ, nullptr, report[1], null, &child) != 0) _exit(1);
        // Marked: the program's own lines may come before or after it.
        const std::string line = "guard " + std::to_string(child) + "\n";
        if (write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(1);
        pause();
        _exit(0);
    }
    close(report[1]);
    // Four lines: the two grandchildren, the program, the guard.
    std::string lines;
    char buffer[256];
    while (std::count(lines.begin(), lines.end(), '\n') < 4) {
        const ssize_t count = read(report[0], buffer, sizeof buffer);
        if (count <= 0) break;
        lines.append(buffer, static_cast<std::size_t>(count));
    }
    close(report[0]);
    // The program's three pids in its order, then the guard's.
    std::vector<pid_t> started;
    pid_t guard = 0;
    for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = lines.substr(at, end - at);
        const bool isGuard = line.starts_with("guard ");
        if (auto pid = parseInteger(isGuard ? line.substr(6) : line)) {
            if (isGuard) guard = static_cast<pid_t>(*pid);
            else started.push_back(static_cast<pid_t>(*pid));
        }
    }
    if (guard > 0) started.push_back(guard);
    const bool detachedRan = started.size() == 4 && !hasEnded(started[1]);
    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
    ASSERT_EQ(started.size(), 4u) << lines;
    EXPECT_TRUE(detachedRan) << "the detached grandchild never ran";

    EXPECT_TRUE(allEnd(started)) << "a process outlived the program: " << lines;
    for (pid_t pid : started) kill(pid, SIGKILL);
}

// Refuses close_range(2) with the error number, as a kernel before 5.9 or a
// sandbox does; false when no filter can be installed here.
bool refuseCloseRange(int error) {
#if defined(__x86_64__)
    constexpr unsigned architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned architecture = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(Spawn, WhereCloseRangeIsRefusedTheDescriptorsAreClosedByHand) {
    constexpr int kCannotFilter = 2, kNotRefused = 3, kSpawnFailed = 4, kLeaked = 5;
    test::TempDir dir;
    const auto file = dir.write("open", "data");
    for (const int error : {ENOSYS, EPERM}) {
        SCOPED_TRACE(error);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!refuseCloseRange(error)) _exit(kCannotFilter);
            if (syscall(SYS_close_range, 1000u, 1001u, 0u) == 0 || errno != error) _exit(kNotRefused);
            // Opened without O_CLOEXEC on purpose, among many.
            for (int i = 0; i < 200; ++i)
                if (open(file.c_str(), O_RDONLY) < 0) _exit(kSpawnFailed);
            const auto outcome = spawn({"/bin/sh", "-c",
                                        "i=3; while [ $i -lt 1024 ]; do [ -e /proc/$$/fd/$i ] && echo \"open $i\"; "
                                        "i=$((i+1)); done; exit 0"});
            if (outcome.error != 0 || !WIFEXITED(outcome.status) || WEXITSTATUS(outcome.status) != 0)
                _exit(kSpawnFailed);
            _exit(outcome.out.empty() ? 0 : kLeaked);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == kCannotFilter) GTEST_SKIP() << "no seccomp filter can be installed here";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
}  // namespace tamarindle
