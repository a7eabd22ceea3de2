#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamarindle {

// A modification time as an archive stores it.
struct ArchiveTime {
    int64_t seconds = 0;      // since 1970-01-01 00:00 UTC; may be negative
    int64_t nanoseconds = 0;  // 0 ... 999,999,999

    friend bool operator==(const ArchiveTime&, const ArchiveTime&) = default;
};

// One entry as the engine hands it from a source archive to a destination.
struct ArchiveItem {
    enum class Kind { file, directory, symlink, hardLink };

    // NFC, "/"-separated, no leading "/", no empty, "." or ".." component,
    // no trailing "/".
    std::string path;
    Kind kind = Kind::file;
    // Data bytes of a file; -1 when not known in advance; 0 for the others.
    int64_t size = 0;
    // The low 12 bits of a Unix mode.
    int64_t permissions = 0;
    std::optional<ArchiveTime> modified;
    // A symlink's target as stored, or the path a hard link designates.
    std::optional<std::string> link;
    int64_t uid = 0;
    int64_t gid = 0;
    std::optional<std::string> uname;
    std::optional<std::string> gname;

    friend bool operator==(const ArchiveItem&, const ArchiveItem&) = default;
};

// The ceilings of one transcode; every caller passes the defaults.
struct ArchiveLimits {
    int64_t maximumBytes = 20'000'000'000;
    int64_t maximumEntries = 500'000;
};

}  // namespace tamarindle
