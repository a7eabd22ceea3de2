#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamarindle {

// A modification time: seconds since 1970-01-01 00:00 UTC (may be negative)
// and the nanoseconds within that second.
struct ArchiveTime {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;

    friend bool operator==(const ArchiveTime&, const ArchiveTime&) = default;
};

// One entry as the archive engine hands it from a source to a destination.
struct ArchiveItem {
    enum class Kind { file, directory, symlink, hardLink };

    // NFC, "/"-separated, no leading or trailing "/", no empty, "." or ".." component.
    std::string path;
    Kind kind = Kind::file;
    // Data bytes of a file; -1 when not known in advance; 0 for every other kind.
    int64_t size = 0;
    // The low 12 bits of a Unix mode.
    int64_t permissions = 0;
    std::optional<ArchiveTime> modified;
    // A symbolic link's target as stored, or the path a hard link points to.
    std::optional<std::string> link;
    int64_t uid = 0;
    int64_t gid = 0;
    std::optional<std::string> uname;
    std::optional<std::string> gname;

    friend bool operator==(const ArchiveItem&, const ArchiveItem&) = default;
};

}  // namespace tamarindle
