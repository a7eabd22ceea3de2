/*
 * Gives absolute paths that hold a percent sign a symbolic link under a neutral name and returns
 * other paths as they are. The first such path creates the folder, whose location is kept in
 * folder_; later ones add links to it, a new one for each call even when the path repeats.
 * Cleaning up removes the folder and forgets it, so a later call would create another.
 */
#include "core/InputAliases.h"

#include "core/Uuid.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace tamarindle {

namespace {

[[noreturn]] void throwFileError(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

InputAliases::~InputAliases() { cleanup(); }

std::string InputAliases::alias(const std::string& path) {
    if (path.empty() || path.front() != '/') return path;
    if (path.find('%') == std::string::npos) return path;

    if (!folder_) {
        // Absolute even when TMPDIR is not: the helper runs in another folder.
        auto folder = std::filesystem::absolute(std::filesystem::temp_directory_path()) /
                      ("tamarindle-inputs-" + Uuid::random().text());
        // No intermediate folders and no reuse of an existing one: the
        // temporary directory is shared with every other user.
        if (mkdir(folder.c_str(), 0700) != 0) {
            // Copied at once, because the work of building the exception may change errno.
            const int error = errno;
            throwFileError("cannot create the input alias folder", folder, error);
        }
        // Set only after mkdir succeeded, so cleanup() never removes a folder that this object did
        // not create.
        folder_ = std::move(folder);
    }

    std::string extension = std::filesystem::path(path).filename().extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // The link keeps the input's extension, but a percent sign in it would return to the path:
    // "a%1.m%p4" gives "mp4".
    extension.erase(std::remove(extension.begin(), extension.end(), '%'), extension.end());

    std::string name = "input-" + Uuid::random().text();
    if (!extension.empty()) name += "." + extension;
    auto link = *folder_ / name;
    if (symlink(path.c_str(), link.c_str()) != 0) {
        const int error = errno;
        throwFileError("cannot create an input alias", link, error);
    }
    return link.string();
}

void InputAliases::cleanup() noexcept {
    if (!folder_) return;
    std::error_code ignored;
    // Deletes the links themselves, not the files they point to. Errors go into the code, since an
    // exception leaving a noexcept function would end the program.
    std::filesystem::remove_all(*folder_, ignored);
    folder_.reset();
}

}  // namespace tamarindle
