/*
 * Makes, holds and empties the staging folders of one call. The constructor sweeps each
 * destination, then creates and locks a folder in it; place() has StagedOutputs witness each
 * staged item, commits it through OutputTransaction and records where it landed. The member lists
 * run in parallel, so one index finds a destination's folder and its naming rule. Locks are
 * dropped before the folders are removed, in the destructor as after a failed construction.
 */
#include "entry/client/CallStaging.h"

#include <sys/stat.h>

#include <exception>
#include <mutex>
#include <optional>
#include <set>

#include "core/ConversionFailure.h"
#include "core/ItemIdentity.h"
#include "core/OutputTransaction.h"
#include "core/RemoveTemporaryItem.h"
#include "entry/client/StagedOutputs.h"
#include "entry/protocol/WorkerPaths.h"
#include "entry/protocol/WorkerProtocolError.h"

namespace tamarindle {

namespace fs = std::filesystem;

namespace {

// Sweeps the folder of stale staging folders once in the life of the
// process.
void sweepOnce(const fs::path& folder) {
    static std::mutex lock;
    static std::set<fs::path> swept;
    {
        std::lock_guard guard(lock);
        // The folder is marked and the lock released before the sweep runs, so a slow sweep holds
        // up no other folder, and one that throws is not tried again in this process.
        if (!swept.insert(folder).second) return;
    }
    OutputTransaction::removeStale(folder);
}

// Whether the two name the same folder, a slash at the end or not.
bool sameFolder(const fs::path& one, const fs::path& other) {
    const auto normal = [](const fs::path& path) {
        // “/a/b/” keeps an empty file name when normalised, so its parent “/a/b” is compared; the
        // root “/” has no relative part and stays as it is.
        fs::path folder = path.lexically_normal();
        return folder.has_relative_path() && folder.filename().empty() ? folder.parent_path() : folder;
    };
    return normal(one) == normal(other);
}

}  // namespace

CallStaging::CallStaging(const std::vector<fs::path>& destinations) {
    try {
        for (const fs::path& destination : destinations) {
            sweepOnce(destination);
            fs::path folder = OutputTransaction::makeStagingDirectory(destination);
            // Recorded before it is locked, so that a lock that fails still leaves the folder to
            // the clean-up below.
            folders_.emplace_back(destination, folder);
            locks_.push_back(std::make_unique<StagingLock>(folder));
            namesKeptAsGiven_.push_back(OutputTransaction::namesKeptAsGiven(destination));
        }
    } catch (...) {
        // No destructor runs for a constructor that throws, so the folders made so far are removed
        // here.
        locks_.clear();
        for (const auto& [destination, folder] : folders_) OutputTransaction::removeStagingDirectory(folder);
        throw;
    }
}

CallStaging::~CallStaging() {
    locks_.clear();
    for (const auto& [destination, folder] : folders_) OutputTransaction::removeStagingDirectory(folder);
}

Json CallStaging::place(const std::vector<worker::StagedItem>& run, StagedOutputs& staged,
                        const std::set<fs::path>& workerStaging,
                        const std::shared_ptr<ProcessCancellation>& cancellation) const {
    std::vector<std::optional<fs::path>> paths;
    std::vector<std::optional<ConversionFailure>> failures;
    for (const worker::StagedItem& item : run) {
        std::size_t at = folders_.size();
        for (std::size_t index = 0; index < folders_.size(); ++index)
            if (sameFolder(folders_[index].first, item.folder)) at = index;
        if (at == folders_.size()) throw WorkerProtocolError("staged: not a destination of the call");
        if (!worker::liesInside(item.staged, {folders_[at].second}))
            throw WorkerProtocolError("staged: not inside the call’s staging folder");
        // Taken before the move: the placed item is compared with the device and inode seen here.
        const ItemIdentity witnessed = staged.witness(item.staged, workerStaging);
        try {
            const fs::path placed =
                OutputTransaction::placeItem(item.staged, folders_[at].first, item.stem, item.tag, item.extension,
                                             namesKeptAsGiven_[at], cancellation, nullptr,
                                             OutputTransaction::NameClaims::system());
            // The item witnessed, or a copy of it where the file system could
            // not move it; a link put in its place after the look is not an
            // output.
            struct stat now {};
            const bool found = ::lstat(placed.c_str(), &now) == 0;
            // A rename keeps the inode and passes at once. With another inode, a directory or a
            // regular file with one link passes as a copy; a symbolic link or a file with two
            // links is refused.
            if (!found || (ItemIdentity{now.st_dev, now.st_ino} != witnessed &&
                           !(S_ISREG(now.st_mode) && now.st_nlink == 1) && !S_ISDIR(now.st_mode))) {
                if (found) removeTemporaryItem(placed);
                throw WorkerProtocolError("staged: the item changed as it was placed");
            }
            staged.recordPlaced(placed, {now.st_dev, now.st_ino}, item.index, item.notices);
            paths.emplace_back(placed);
            failures.emplace_back();
        } catch (const WorkerProtocolError&) {
            throw;
        } catch (...) {
            // Both lists grow by one for each item, so the answer stays in step with the run.
            paths.emplace_back();
            failures.emplace_back(ConversionFailure::initFromError(std::current_exception()));
        }
    }
    return worker::placed(paths, failures);
}

}  // namespace tamarindle
