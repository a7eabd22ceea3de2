/*
 * Uses flock on the staging folder itself, so no lock file is needed: users share the lock, while
 * removal needs it exclusively.
 */
#include "core/StagingLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/RemoveTemporaryItem.h"

namespace tamarindle {

namespace {

int openFolder(const std::filesystem::path& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

StagingLock::StagingLock(const std::filesystem::path& folder) : descriptor_(openFolder(folder)) {
    // Waits while a removal holds the exclusive lock.
    if (descriptor_.get() >= 0 && ::flock(descriptor_.get(), LOCK_SH) != 0) descriptor_.reset();
}

bool StagingLock::removeUnlessLocked(const std::filesystem::path& folder) {
    const Descriptor descriptor(openFolder(folder));
    if (descriptor.get() < 0) return false;
    const bool locked = ::flock(descriptor.get(), LOCK_EX | LOCK_NB) == 0;
    // The descriptor stays open, and so the lock held, until the removal is over.
    if (locked) removeTemporaryItem(folder);
    return locked;
}

}  // namespace tamarindle
