#pragma once

#include <filesystem>
#include <functional>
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
    // A folder swept elsewhere (by a copy of this process made for one
    // request), which this sweep then passes over.
    void markSwept(const std::filesystem::path& folder);
    // Called with each folder this sweep has just swept.
    void reportTo(std::function<void(const std::filesystem::path&)> report);

private:
    std::mutex lock_;
    std::set<std::filesystem::path> swept_;                  // guarded by lock_
    std::function<void(const std::filesystem::path&)> report_;  // guarded by lock_
};

}  // namespace tamarindle
