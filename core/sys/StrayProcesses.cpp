#include "core/sys/StrayProcesses.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tamarindle {

namespace {

std::atomic<bool> adopting = false;

std::string readSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > (1 << 20)) break;
    }
    ::close(fd);
    return text;
}

// The command name in /proc/<pid>/stat ("pid (name) state ..."), which a
// zombie still has; empty when it cannot be read.
std::string commandOf(pid_t pid) {
    const std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    return stat.substr(open + 1, close - open - 1);
}

std::vector<pid_t> childrenOfThisProcess() {
    std::vector<pid_t> children;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return children;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        const std::string list = readSmallFile(std::string("/proc/self/task/") + task->d_name + "/children");
        std::string_view rest = list;
        while (!rest.empty()) {
            const auto space = rest.find(' ');
            const std::string_view word = rest.substr(0, space);
            pid_t pid = 0;
            if (std::from_chars(word.data(), word.data() + word.size(), pid).ec == std::errc() && pid > 1)
                children.push_back(pid);
            if (space == std::string_view::npos) break;
            rest.remove_prefix(space + 1);
        }
    }
    ::closedir(tasks);
    return children;
}

}  // namespace

bool StrayProcesses::adopt() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return false;
    adopting = true;
    return true;
}

void StrayProcesses::endStrays() {
    if (!adopting) return;
    // A guard's name, and this process's own for a child that has not yet
    // reached the guard's exec (it shares this process's memory till then).
    static const std::string self = commandOf(::getpid());
    static const std::string guard = std::string("tamarindle-guard").substr(0, 15);
    // A stray's own children come to this process once it is killed: the
    // next round ends them.
    for (int round = 0; round < 64; ++round) {
        bool ended = false;
        for (const pid_t pid : childrenOfThisProcess()) {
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
