#include "core/RemoveTemporaryItem.h"

#include <sys/stat.h>

#include <system_error>

#include "core/RemoveItemQuietly.h"

namespace tamarindle {

namespace {

bool isRealDirectory(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void removeTemporaryItem(const std::filesystem::path& path) noexcept {
    if (removeItemQuietly(path)) return;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode)) {
        ::chmod(path.c_str(), 0700);
        std::error_code error;
        // Each folder is opened for the walk only after it has been made
        // searchable here, so unreadable subfolders are entered too.
        for (std::filesystem::recursive_directory_iterator
                 it(path, std::filesystem::directory_options::skip_permission_denied, error),
             end;
             !error && it != end; it.increment(error)) {
            if (isRealDirectory(it->path())) ::chmod(it->path().c_str(), 0700);
        }
    }
    removeItemQuietly(path);
}

}  // namespace tamarindle
