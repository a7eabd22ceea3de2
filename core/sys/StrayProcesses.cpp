#include "core/sys/StrayProcesses.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "core/sys/ProcessTable.h"

namespace tamarindle {

namespace {

std::atomic<bool> adopting = false;

}  // namespace

bool StrayProcesses::adopt() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return false;
    adopting = true;
    return true;
}

void StrayProcesses::endStrays() {
    if (!adopting) return;
    // Most often this process has no child at all, which the kernel tells
    // at once, without the walk through /proc below.
    siginfo_t child{};
    if (::waitid(P_ALL, 0, &child, WEXITED | WNOHANG | WNOWAIT | __WALL) < 0 && errno == ECHILD) return;
    // A guard's name, and this process's own for a child that has not yet
    // reached the guard's exec (it shares this process's memory till then).
    static const std::string self = commandOf(::getpid());
    static const std::string guard = std::string("tamarindle-guard").substr(0, 15);
    // A stray's own children come to this process once it is killed: the
    // next round ends them.
    for (int round = 0; round < 64; ++round) {
        bool ended = false;
        for (const pid_t pid : childrenOf(::getpid())) {
            const std::string command = commandOf(pid);
            if (command.empty() || command == guard || command == self) continue;
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            ended = true;
        }
        if (!ended) return;
    }
}

}  // namespace tamarindle
