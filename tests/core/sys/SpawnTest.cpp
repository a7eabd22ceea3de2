#include "core/sys/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
// that only the spawn itself keeps them from leaking.
Outcome spawn(std::vector<std::string> arguments, const char* workingDirectory = nullptr) {
    Outcome outcome;
    int outPipe[2], errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    outcome.error = cc_spawn(argv[0], argv.data(), environ, workingDirectory, outPipe[1], errPipe[1], &outcome.pid);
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

TEST(Spawn, MissingProgramGivesEnoent) {
    test::TempDir dir;
    auto outcome = spawn({(dir / "no-such-program").string()});
    EXPECT_EQ(outcome.error, ENOENT);
}

TEST(Spawn, ProgramIsNotLookedUpInPath) {
    auto outcome = spawn({"true"});
    EXPECT_EQ(outcome.error, ENOENT);
}

TEST(Spawn, OutputsGoToTheGivenDescriptorsAndTheChildLeadsItsOwnGroup) {
    auto outcome = spawn({"/bin/sh", "-c", "echo out; echo err >&2; sleep 0.2; exit 3"});
    ASSERT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.out, "out\n");
    EXPECT_EQ(outcome.err, "err\n");
    ASSERT_TRUE(WIFEXITED(outcome.status));
    EXPECT_EQ(WEXITSTATUS(outcome.status), 3);
    EXPECT_EQ(outcome.groupWhileAlive, outcome.pid);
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
        EXPECT_EQ(cc_spawn(program.c_str(), argv, environ, nullptr, c.standardOutput, c.standardError, &pid), EBADF);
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

TEST(Spawn, TheChildDiesWithAParentThatIsKilled) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        close(report[0]);
        std::string program = "/bin/sleep", seconds = "60";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        const int null = open("/dev/null", O_WRONLY);
        pid_t child = 0;
        if (cc_spawn(program.c_str(), argv, environ, nullptr, null, null, &child) != 0) _exit(1);
        if (write(report[1], &child, sizeof child) != sizeof child) _exit(1);
        pause();
        _exit(0);
    }
    close(report[1]);
    pid_t child = 0;
    const bool reported = read(report[0], &child, sizeof child) == sizeof child;
    close(report[0]);
    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
    ASSERT_TRUE(reported);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!hasEnded(child) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(hasEnded(child)) << "the child outlived its parent";
    kill(child, SIGKILL);
}

}  // namespace
}  // namespace tamarindle
