/*
 * Running totals of expanded bytes and entries, checked against the limits as they grow. Entry
 * data and metadata both go through countBytes, which tests cancellation, then the ceiling, then
 * the disk once watchRoom has named a folder. Only addBytes goes on to report progress, at most
 * once per MiB counted.
 */
#include "engines/archive/ArchiveBudget.h"

#include <utility>

#include "core/ConversionFailure.h"
#include "engines/archive/ArchiveFailures.h"

namespace tamarindle {

namespace {

constexpr int64_t kReportEvery = 1'048'576;
// The disk is asked for room once per this much expanded data, for twice as
// much: the step to come and what a writer may still hold in its buffer.
constexpr int64_t kRoomStep = 1'048'576;

}  // namespace

ArchiveBudget::ArchiveBudget(const ArchiveLimits& limits, std::shared_ptr<ProcessCancellation> cancellation,
                             ProgressScope progress, int64_t sourceSize)
    : maximumBytes_(limits.maximumBytes),
      maximumEntries_(limits.maximumEntries),
      cancellation_(std::move(cancellation)),
      progress_(std::move(progress)),
      sourceSize_(sourceSize) {}

void ArchiveBudget::checkCancelled() const {
    if (cancellation_ && cancellation_->isCancelled()) throw ConversionFailure::cancelled();
}

void ArchiveBudget::countBytes(int64_t count) {
    checkCancelled();
    if (count < 0 || __builtin_add_overflow(bytes_, count, &bytes_) || bytes_ > maximumBytes_)
        throw archiveLimitsFailure();
    // nextRoomCheck_ starts at 0, so the first count after watchRoom asks at once. If that count
    // brings bytes_ to 300,000, the next question comes at 1,348,576.
    if (room_ && bytes_ >= nextRoomCheck_) {
        room_->require(2 * kRoomStep);
        nextRoomCheck_ = bytes_ + kRoomStep;
    }
}

void ArchiveBudget::watchRoom(const std::filesystem::path& folder) { room_.emplace(folder); }

void ArchiveBudget::addBytes(int64_t count, int64_t consumed) {
    countBytes(count);
    if (sourceSize_ >= 1 && bytes_ - reportedBytes_ >= kReportEvery) {
        reportedBytes_ = bytes_;
        // With the whole source consumed this gives 0.99, not 1.
        progress_.report(static_cast<double>(consumed) / static_cast<double>(sourceSize_) * 0.99);
    }
}

void ArchiveBudget::addMetadataBytes(int64_t count) { countBytes(count); }

void ArchiveBudget::addEntry() {
    if (entries_ == INT64_MAX || ++entries_ > maximumEntries_) throw archiveLimitsFailure();
}

}  // namespace tamarindle
