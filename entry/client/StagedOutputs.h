#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <set>
#include <compare>


namespace tamarindle {

// The items an engine worker staged for commit in one call, as the program
// found them in the call's staging folders before the worker committed them.
// What the worker names as the call's outputs must be one of them, still the
// same item: never a file that stood in the destination already. The calling
// thread's.
class StagedOutputs {
public:
    // More items than a call of thousands of files commits.
    static constexpr std::size_t most = std::size_t{1} << 17;

    // Sees the item at `path`, which must lie inside one of the staging
    // folders, reached without following a symbolic link: a regular file of
    // a single link, or a folder. Throws WorkerProtocolError for anything
    // else, or for more items than `most`.
    void witness(const std::filesystem::path& path, const std::set<std::filesystem::path>& stagingFolders);

    // Whether the item at the path itself (not what a link there points to)
    // is one witnessed, of the same kind.
    bool holds(const std::filesystem::path& path) const;

private:
    struct Seen {
        dev_t device = 0;
        ino_t inode = 0;
        friend auto operator<=>(const Seen&, const Seen&) = default;
    };
    std::set<Seen> files_;
    std::set<Seen> folders_;
};

}  // namespace tamarindle
