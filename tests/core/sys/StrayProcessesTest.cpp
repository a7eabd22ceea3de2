#include "core/sys/StrayProcesses.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/sys/ProcessTable.h"
#include "tests/support/Patience.h"

namespace tamarindle {
namespace {

// Named apart from this process, which endStrays spares as a guard on its
// way to exec; without an exec, which would give it the usual exit signal.
[[noreturn]] void beStray() {
    ::prctl(PR_SET_NAME, "stray");
    for (;;) ::pause();
}

// What a helper's guard leaves when it is killed: a process whose parent
// has ended, taken in by the worker.
pid_t orphan() {
    int channel[2];
    if (::pipe(channel) != 0) return -1;
    const pid_t middle = ::fork();
    if (middle == 0) {
        const pid_t stray = ::fork();
        if (stray == 0) beStray();
        (void)!::write(channel[1], &stray, sizeof stray);
        ::_exit(0);
    }
    ::close(channel[1]);
    pid_t stray = -1;
    if (::read(channel[0], &stray, sizeof stray) != sizeof stray) stray = -1;
    ::close(channel[0]);
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    return stray;
}

// A child whose end signals nothing, which a plain wait does not see.
pid_t silentChild() {
    const long pid = ::syscall(SYS_clone, 0L, nullptr, nullptr, nullptr, 0L);
    if (pid == 0) beStray();
    return static_cast<pid_t>(pid);
}

// Gone, or a zombie not reaped.
bool hasEnded(pid_t pid) {
    const std::string stat = readProcessFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.compare(close, 4, ") Z ") == 0);
}

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// In a process of its own that takes in orphans as an engine worker does:
// starts a stray, then ends the strays. 0 when the stray ended, 1 when it
// still runs, 2 when it never started.
int strayAfterEnding(pid_t (*start)()) {
    const pid_t worker = ::fork();
    if (worker == 0) {
        if (!StrayProcesses::adopt()) ::_exit(2);
        const pid_t stray = start();
        if (stray <= 0 || !waitFor([&] { return commandOf(stray) == "stray"; })) ::_exit(2);
        StrayProcesses::endStrays();
        const bool ended = waitFor([&] { return hasEnded(stray); });
        if (!ended) ::kill(stray, SIGKILL);
        ::_exit(ended ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(worker, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST(StrayProcesses, AWorkerEndsWhatItTookInAndChildrenAWaitDoesNotSee) {
    const struct {
        const char* name;
        pid_t (*start)();
    } cases[] = {{"an orphan", orphan}, {"a child that signals nothing", silentChild}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(strayAfterEnding(each.start), 0);
    }
}

}  // namespace
}  // namespace tamarindle
