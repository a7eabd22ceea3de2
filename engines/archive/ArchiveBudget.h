#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/ProcessCancellation.h"
#include "core/ProgressScope.h"
#include "engines/archive/ArchiveLimits.h"
#include "engines/archive/DiskRoom.h"

namespace tamarindle {

// The counters of one transcode call, shared by reference with the entry
// readers it creates (and its second pass): they enforce `ArchiveLimits` as
// the data arrives, honour cancellation at every read and report progress by
// compressed bytes consumed.
class ArchiveBudget {
public:
    ArchiveBudget(const ArchiveLimits& limits, std::shared_ptr<ProcessCancellation> cancellation,
                  ProgressScope progress, int64_t sourceSize);

    // Counts `count` expanded bytes; `consumed` is the compressed bytes read
    // from the source so far. Throws the cancelled or the limits failure.
    void addBytes(int64_t count, int64_t consumed);
    // The same checks for bytes that are not entry data; reports nothing.
    void addMetadataBytes(int64_t count);
    // Counts one entry; throws the limits failure past the ceiling.
    void addEntry();
    // Throws the cancelled failure once the job was cancelled.
    void checkCancelled() const;
    // From now on, every MiB of counted bytes must still fit on the disk
    // of `folder` (where the expanded data is written) above its margin.
    void watchRoom(const std::filesystem::path& folder);

    int64_t bytes() const { return bytes_; }
    int64_t entries() const { return entries_; }
    const std::shared_ptr<ProcessCancellation>& cancellation() const { return cancellation_; }

private:
    void countBytes(int64_t count);

    int64_t maximumBytes_;
    int64_t maximumEntries_;
    std::shared_ptr<ProcessCancellation> cancellation_;
    ProgressScope progress_;
    int64_t sourceSize_;
    int64_t bytes_ = 0;
    int64_t entries_ = 0;
    int64_t reportedBytes_ = 0;
    std::optional<DiskRoom> room_;
    int64_t nextRoomCheck_ = 0;
};

}  // namespace tamarindle
