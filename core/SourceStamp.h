#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>

namespace tamarindle {

// The identity of one source file at one moment, taken again and compared
// before a result of it is committed.
struct SourceStamp {
    // A time to the nanosecond, as lstat gives it.
    struct Time {
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
        friend auto operator<=>(const Time&, const Time&) = default;
    };

    std::uint64_t size = 0;
    Time modified;
    std::uint64_t identity = 0;  // the inode number
    std::uint64_t device = 0;
    // The inode's change time: a rewrite in place that puts the modification
    // time back (as some tools do) still moves it.
    Time changed;

    // Stamps the item at the path itself (a final symbolic link is not
    // followed). A path that is not absolute fails with "Choose a local
    // file."; an item lstat cannot read fails with a
    // std::filesystem::filesystem_error carrying its errno; anything but a
    // regular file fails with "Only regular files are supported.".
    static SourceStamp of(const std::filesystem::path& path);

    friend bool operator==(const SourceStamp&, const SourceStamp&) = default;
};

}  // namespace tamarindle
