/*
 * Hands out transactions that share one staging folder per destination, and syncs what they wrote
 * in a single pass. The order is open, write, flush, then commit, all while the batch lives,
 * because its destructor deletes the staging folders. One mutex guards the map and the counter.
 */
#include "core/OutputBatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "core/ConversionFailure.h"
#include "core/Descriptor.h"

namespace tamarindle {

namespace fs = std::filesystem;

OutputBatch::~OutputBatch() {
    for (auto& [destination, staging] : stagings_) {
        staging.lock.reset();
        OutputTransaction::removeStagingDirectory(staging.folder);
    }
}

std::unique_ptr<OutputTransaction> OutputBatch::open(const fs::path& source,
                                                     const std::optional<fs::path>& destinationFolder,
                                                     OutputTransaction::NameClaims claims) {
    const fs::path destination = destinationFolder ? *destinationFolder : source.parent_path();
    OutputTransaction::BatchWorkspace workspace;
    {
        // Held from lookup to insertion, so two threads opening the same destination share one
        // folder.
        std::lock_guard guard(lock_);
        auto found = stagings_.find(destination);
        if (found == stagings_.end()) {
            fs::path folder = OutputTransaction::makeStagingDirectory(destination);
            auto lock = std::make_unique<StagingLock>(folder);
            const bool namesKeptAsGiven = OutputTransaction::namesKeptAsGiven(destination);
            // Added only once folder, lock and name check have succeeded; if one throws, the next
            // open starts afresh.
            found = stagings_.emplace(destination, Staging{std::move(folder), std::move(lock), namesKeptAsGiven})
                        .first;
        }
        // The counter runs across all destinations, so no two transactions of the batch get the
        // same number.
        workspace = {found->second.folder, ++opened_, found->second.namesKeptAsGiven};
    }
    return std::make_unique<OutputTransaction>(source, destination, std::move(workspace), std::move(claims));
}

void OutputBatch::flush() {
    std::lock_guard guard(lock_);
    std::set<dev_t> flushed;
    for (const auto& [destination, staging] : stagings_) {
        const Descriptor folder(::open(staging.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0) {
            // Saved first, as building the path string may change errno.
            const int error = errno;
            throw posixFailure(error, staging.folder.string());
        }
        // Staging folders on the same device need one syncfs: three folders on two file systems
        // make two calls.
        if (!flushed.insert(info.st_dev).second) continue;
        if (::syncfs(folder.get()) != 0) {
            const int error = errno;
            throw posixFailure(error, destination.string());
        }
    }
}

}  // namespace tamarindle
