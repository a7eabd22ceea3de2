#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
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

}  // namespace tamarindle::test
