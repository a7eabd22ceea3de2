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
// following a symbolic link (the last one opened as what it is): its status.
bool statusBeneath(int folder, const fs::path& relative, struct stat& status) {
    Descriptor at(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    for (auto part = relative.begin(); part != relative.end(); ++part) {
        const bool last = std::next(part) == relative.end();
        const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY);
        Descriptor next(::openat(at.get(), part->c_str(), flags));
        if (next.get() < 0) return false;
        at = std::move(next);
    }
    return ::fstat(at.get(), &status) == 0;
}

}  // namespace

ItemIdentity StagedOutputs::witness(const fs::path& path, const std::set<fs::path>& stagingFolders) {
    const fs::path* folder = nullptr;
    for (const fs::path& staging : stagingFolders)
        if (worker::liesInside(path, {staging})) folder = &staging;
    if (!folder) throw WorkerProtocolError("staged: not in a staging folder of the call");
    if (witnessed_ >= most) throw WorkerProtocolError("staged: too many items");
    ++witnessed_;
    // The staging folder's parent is the program's own folder; below it,
    // nothing the worker made may lead elsewhere.
    const Descriptor parent(::open(folder->parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (parent.get() < 0 ||
        !statusBeneath(parent.get(), path.lexically_relative(folder->parent_path()), status))
        throw WorkerProtocolError("staged: no such item");
    if (!(S_ISREG(status.st_mode) && status.st_nlink == 1) && !S_ISDIR(status.st_mode))
        throw WorkerProtocolError("staged: neither a file of its own nor a folder");
    return {status.st_dev, status.st_ino};
}

void StagedOutputs::recordPlaced(const fs::path& path, const ItemIdentity& item, std::optional<std::size_t> index,
                                 std::vector<std::string> notices) {
    placed_.push_back({path, item, index, std::move(notices)});
    placedAt_.insert_or_assign(path, item);
}

bool StagedOutputs::holds(const fs::path& path) const {
    const auto found = placedAt_.find(path);
    return found != placedAt_.end() && identityOf(path) == found->second;
}

}  // namespace tamarindle
