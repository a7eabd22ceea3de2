#include "core/RemoveItemQuietly.h"

#include <system_error>

namespace tamarindle {

bool removeItemQuietly(const std::filesystem::path& path) noexcept {
    std::error_code error;
    // remove_all removes a symbolic link itself, never what it points to.
    std::filesystem::remove_all(path, error);
    if (!error) return true;
    return !std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace tamarindle
