#pragma once

#include <filesystem>
#include <mutex>
#include <set>

namespace tamarindle {

// Remembers which destination folders an entry point has swept of stale
// staging folders, so that each is swept once, before its first transaction.
class StagingSweep {
public:
    // Removes the folder's stale staging folders unless this sweep has done
    // so already. Never fails.
    void sweepOnce(const std::filesystem::path& folder);

private:
    std::mutex lock_;
    std::set<std::filesystem::path> swept_;  // guarded by lock_
};

}  // namespace tamarindle
