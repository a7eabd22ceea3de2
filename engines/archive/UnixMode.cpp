/*
 * Joins an entry's type bits and permissions; hard links share the regular-file type.
 */
#include "engines/archive/UnixMode.h"

namespace tamarindle {

uint32_t unixMode(const ArchiveItem& item) {
    // A file with 0644 becomes 0100644, a directory with 0755 becomes 0040755.
    const auto permissions = static_cast<uint32_t>(item.permissions & 07777);
    switch (item.kind) {
    case ArchiveItem::Kind::directory: return 0040000 | permissions;
    case ArchiveItem::Kind::symlink: return 0120000 | (permissions == 0 ? 0777 : permissions);
    case ArchiveItem::Kind::file:
    case ArchiveItem::Kind::hardLink: break;
    }
    return 0100000 | permissions;
}

}  // namespace tamarindle
