#pragma once

#include <sys/types.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace tamarindle::test {

// What a run may leave behind: files in a folder, changed bytes, child
// processes.

// The first bytes (at most `size`) a shell command line writes.
inline std::string shellOutput(const std::string& command, std::size_t size) {
    std::string output(size, '\0');
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    output.resize(fread(output.data(), 1, output.size(), pipe));
    pclose(pipe);
    return output;
}

inline std::string sha256(const std::filesystem::path& file) {
    return shellOutput("sha256sum '" + file.string() + "'", 64);
}

inline std::set<std::string> entriesOf(const std::filesystem::path& folder) {
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) entries.insert(entry.path().filename());
    return entries;
}

// The program's staging folders directly in the folder.
inline std::vector<std::filesystem::path> stagingFoldersIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().native().starts_with(".tamarindle-")) found.push_back(entry.path());
    return found;
}

// The processes whose command line names the file.
inline std::vector<pid_t> processesUsing(const std::filesystem::path& file) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto commandLine = readFile(entry.path() / "cmdline");
        if (commandLine.find(file.string()) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

// Every process below `root`, however deep (zombies included), with its
// command name.
inline std::map<pid_t, std::string> descendantsOf(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    std::map<pid_t, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const std::string stat = readFile(entry.path() / "stat");
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
        const pid_t pid = std::stoi(name);
        children[static_cast<pid_t>(std::atol(stat.c_str() + close + 4))].push_back(pid);
        names[pid] = stat.substr(open + 1, close - open - 1);
    }
    std::map<pid_t, std::string> found;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        for (const pid_t child : children[parent]) {
            pending.push_back(child);
            found[child] = names[child];
        }
    }
    return found;
}

// The processes below this test program that hold the file open.
inline std::set<pid_t> descendantsHolding(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path held = std::filesystem::canonical(file, error);
    std::set<pid_t> found;
    for (const auto& [pid, name] : descendantsOf(::getpid()))
        for (std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd", error), end;
             !error && entries != end; entries.increment(error))
            if (std::error_code gone; std::filesystem::read_symlink(entries->path(), gone) == held) found.insert(pid);
    return found;
}

// The helper processes below this test program: every descendant but the
// guards they start through and the engine workers, which a program keeps
// between its pieces of work.
inline std::vector<pid_t> helperProcesses() {
    std::vector<pid_t> helpers;
    for (const auto& [pid, name] : descendantsOf(::getpid()))
        if (name != "tamarindle-guar" && name != "tamarindle-engi") helpers.push_back(pid);
    return helpers;
}

}  // namespace tamarindle::test
