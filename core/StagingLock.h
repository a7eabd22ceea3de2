#pragma once

#include <filesystem>

#include "core/Descriptor.h"

namespace tamarindle {

// A shared lock (flock LOCK_SH) on a staging folder, held for as long as the
// object lives. Whoever works in a staging folder holds one, so that the sweep
// of stale folders, which takes an exclusive lock without waiting, leaves the
// folder alone however old its date: a conversion writing one large file for
// hours never changes its folder's date. Where the file system has no locks,
// nothing is held, and the sweep, which cannot lock either, keeps the folder.
class StagingLock {
public:
    explicit StagingLock(const std::filesystem::path& folder);
    StagingLock(const StagingLock&) = delete;
    StagingLock& operator=(const StagingLock&) = delete;

    // Removes the folder with everything in it when an exclusive lock on it
    // can be taken at once, and holds that lock while it removes; otherwise
    // (a holder is alive, or the file system has no locks) keeps it. The
    // folder is opened without following a symbolic link.
    static bool removeUnlessLocked(const std::filesystem::path& folder);

private:
    Descriptor descriptor_;
};

}  // namespace tamarindle
