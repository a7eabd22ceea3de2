#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace tamarindle {

// Which item stands at a path: an item renamed or linked elsewhere on its
// file system keeps it, and another item under the same name is not the
// same one.
struct ItemIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const ItemIdentity&, const ItemIdentity&) = default;
};

// The item at the path itself (a symbolic link, not what it points to);
// none when nothing is there.
inline std::optional<ItemIdentity> identityOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return ItemIdentity{info.st_dev, info.st_ino};
}

}  // namespace tamarindle
