/*
 * Checks the items a worker staged and remembers what was placed from them. witness() vets a path
 * by walking down from a staging folder's descriptor and returns the item's device and inode
 * numbers; recordPlaced() stores such an identity under the path where the item was placed;
 * holds() compares that record with what stands at the path now. The descriptors opened by
 * openedFolder() stay in folders_ for the life of the object, so later lookups start from the same
 * folder even if its name comes to mean another.
 */
#include "entry/client/StagedOutputs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <iterator>
#include <utility>

#include "core/Descriptor.h"
#include "entry/protocol/WorkerPaths.h"
#include "entry/protocol/WorkerProtocolError.h"

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

// The item at `relative` beneath the open folder, each part reached without
// following a symbolic link (the last one looked at as what it is): its
// status.
bool statusBeneath(int folder, const fs::path& relative, struct stat& status) {
    Descriptor opened;
    int at = folder;
    for (auto part = relative.begin(); part != relative.end(); ++part) {
        if (std::next(part) == relative.end())
            return ::fstatat(at, part->c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
        Descriptor next(::openat(at, part->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY));
        if (next.get() < 0) return false;
        // The next folder is opened through the old descriptor before this assignment lets the old
        // one go, so only one step of the walk stays open.
        opened = std::move(next);
        at = opened.get();
    }
    return false;
}

}  // namespace

ItemIdentity StagedOutputs::witness(const fs::path& path, const std::set<fs::path>& stagingFolders) {
    const fs::path* folder = nullptr;
    for (const fs::path& staging : stagingFolders)
        if (worker::liesInside(path, {staging})) folder = &staging;
    if (!folder) throw WorkerProtocolError("staged: not in a staging folder of the call");
    // The count rises before the item is looked at, so refused items use up the limit too.
    if (witnessed_ >= most) throw WorkerProtocolError("staged: too many items");
    ++witnessed_;
    struct stat status {};
    const int opened = openedFolder(*folder);
    if (opened < 0 || !statusBeneath(opened, path.lexically_relative(*folder), status))
        throw WorkerProtocolError("staged: no such item");
    // A regular file with a second link could still be reached and changed under its other name.
    // Folders are let through whatever their link count, since subfolders raise it.
    if (!(S_ISREG(status.st_mode) && status.st_nlink == 1) && !S_ISDIR(status.st_mode))
        throw WorkerProtocolError("staged: neither a file of its own nor a folder");
    return {status.st_dev, status.st_ino};
}

int StagedOutputs::openedFolder(const fs::path& folder) {
    auto found = folders_.find(folder);
    if (found == folders_.end()) {
        // A path with a trailing slash has an empty filename: "/a/b/" becomes "/a/b" here, so that
        // the parent is "/a" and the name "b".
        const fs::path named = folder.has_filename() ? folder : folder.parent_path();
        const Descriptor parent(::open(named.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        Descriptor opened(parent.get() < 0 ? -1
                                           : ::openat(parent.get(), named.filename().c_str(),
                                                      O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (opened.get() < 0) return -1;
        found = folders_.emplace(folder, std::move(opened)).first;
    }
    return found->second.get();
}

void StagedOutputs::recordPlaced(const fs::path& path, const ItemIdentity& item, std::optional<std::size_t> index,
                                 std::vector<std::string> notices) {
    placed_.push_back({path, item, index, std::move(notices)});
    // A second placement at the same path replaces the identity holds() compares with, while
    // placed_ keeps both entries in order.
    placedAt_.insert_or_assign(path, item);
}

bool StagedOutputs::holds(const fs::path& path) const {
    const auto found = placedAt_.find(path);
    return found != placedAt_.end() && identityOf(path) == found->second;
}

}  // namespace tamarindle
