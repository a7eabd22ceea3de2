/*
 * Gives tests a private folder, ways to fill, list and read files, and a way to run shell
 * commands. TempDir throws if it cannot create its folder, but its cleanup ignores errors, since a
 * destructor must not throw. haveProgram builds on runShell and looks only at the exit status.
 */
#include "tests/support/TempDir.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tamarindle::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamarindle-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may leave read-only folders behind; make them writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory and permissions both follow symlinks, so without the second test a link
        // could change a folder outside this one. Each folder is opened up before the iterator
        // steps into it.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& bytes) const {
    auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::filesystem::path> pathsUnder(const std::filesystem::path& folder) {
    for (;;) {
        std::error_code error;
        std::vector<std::filesystem::path> paths;
        for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error))
            paths.push_back(it->path());
        // Only a vanished entry starts a fresh listing. If the folder itself is gone the result is
        // empty, and any other error returns the paths gathered so far.
        if (error != std::errc::no_such_file_or_directory || !std::filesystem::exists(folder)) return paths;
    }
}

int runShell(const std::string& command) {
    int status = std::system(command.c_str());
    // The wait status is not the exit code: on Linux, "exit 3" gives 768 here, which WEXITSTATUS
    // turns into 3.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool haveProgram(const std::string& name) {
    return runShell("command -v '" + name + "' >/dev/null 2>&1") == 0;
}

}  // namespace tamarindle::test
