/*
 * Reads process facts from /proc as text, with readProcessFile as the common path for file
 * contents. A process can vanish at any moment, so failures come back as an empty string, an empty
 * list or 0 rather than as errors. Callers cannot tell a missing process from one with nothing to
 * report.
 */
#include "core/sys/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include "core/NumberFormat.h"

namespace tamarindle {

std::string readProcessFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
        // Checked after appending, so the text can exceed 1 MiB by up to one buffer.
        if (text.size() > (1 << 20)) break;
    }
    ::close(fd);
    return text;
}

std::vector<pid_t> childrenOf(pid_t process) {
    std::vector<pid_t> children;
    const std::string tasksPath = "/proc/" + formatInteger(process) + "/task";
    DIR* tasks = ::opendir(tasksPath.c_str());
    if (!tasks) return children;
    // The kernel lists children under the thread that created them, so the lists of all threads
    // are joined.
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        const std::string list = readProcessFile(tasksPath + "/" + task->d_name + "/children");
        std::string_view rest = list;
        while (!rest.empty()) {
            // For "12 34 " this yields 12, then 34, and the trailing space leaves nothing to
            // parse.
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

std::string commandOf(pid_t process) {
    const std::string stat = readProcessFile("/proc/" + formatInteger(process) + "/stat");
    const auto open = stat.find('(');
    // The name may itself contain parentheses: in "7 (a) b) S 1" the last one closes it, giving
    // "a) b".
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    return stat.substr(open + 1, close - open - 1);
}

pid_t parentOf(pid_t process) {
    const std::string stat = readProcessFile("/proc/" + formatInteger(process) + "/stat");
    // "pid (name) state ppid ...": the name may hold anything.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) return 0;
    pid_t parent = 0;
    // From the closing parenthesis, a space, the state letter and another space come first, so the
    // parent starts 4 characters on. A failed parse leaves 0.
    const char* start = stat.data() + close + 4;
    std::from_chars(start, stat.data() + stat.size(), parent);
    return parent;
}

}  // namespace tamarindle
