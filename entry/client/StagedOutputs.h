#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Descriptor.h"
#include "core/ItemIdentity.h"

namespace tamarindle {

// The outputs of one call that commits them: each item the engine worker
// staged for commit, as the program found it in the call's staging folders,
// and where the program placed it. What the worker names as the call's
// outputs must be one the program placed, still the same item: never a file
// that stood in the destination already. The calling thread's.
class StagedOutputs {
public:
    // More items than a call of thousands of files commits.
    static constexpr std::size_t most = std::size_t{1} << 17;

    // An output the program placed: where, the item it is, and for a
    // batch's file its index and notices.
    struct Placed {
        std::filesystem::path path;
        ItemIdentity item;
        std::optional<std::size_t> index;
        std::vector<std::string> notices;
    };

    // Looks at the item at `path`, which must lie inside one of the staging
    // folders, reached without following a symbolic link: a regular file of
    // a single link, or a folder; its identity. Throws WorkerProtocolError
    // for anything else, or for more items than `most`.
    ItemIdentity witness(const std::filesystem::path& path, const std::set<std::filesystem::path>& stagingFolders);

    // The item placed at `path`.
    void recordPlaced(const std::filesystem::path& path, const ItemIdentity& item, std::optional<std::size_t> index,
                      std::vector<std::string> notices);
    const std::vector<Placed>& placed() const { return placed_; }

    // Whether the item at the path itself (not what a link there points to)
    // is one placed there in this call.
    bool holds(const std::filesystem::path& path) const;

private:
    // The staging folder, opened once for the call beneath its parent (the
    // program's own folder, where the worker may change nothing, so the
    // folder stays the one opened); -1 when it cannot be.
    int openedFolder(const std::filesystem::path& folder);

    std::size_t witnessed_ = 0;
    std::map<std::filesystem::path, Descriptor> folders_;
    std::vector<Placed> placed_;
    std::map<std::filesystem::path, ItemIdentity> placedAt_;
};

}  // namespace tamarindle
