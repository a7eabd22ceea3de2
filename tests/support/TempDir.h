#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tamarindle::test {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Writes the bytes to a file under the folder and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path path_;
};

// Reads a whole file; an unreadable file gives an empty string.
std::string readFile(const std::filesystem::path& path);

// Every path under a folder, listed again whenever an entry vanishes while
// it is read (a running job removes its hidden work folder as it ends).
std::vector<std::filesystem::path> pathsUnder(const std::filesystem::path& folder);

// Runs a shell command line and returns its exit status (-1 when it could not
// run or did not exit normally).
int runShell(const std::string& command);

// Whether a program of that name is on PATH.
bool haveProgram(const std::string& name);

}  // namespace tamarindle::test
