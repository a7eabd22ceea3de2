#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "app/jobs/Job.h"
#include "core/ConversionFailure.h"
#include "core/FileUrl.h"
#include "core/ToolResult.h"

namespace tamarindle {

class JobCenter;

// The life of one running job, on the main thread, as a state machine: each
// step hands one batch (or the one download) to the engine queue and returns;
// the outcome comes back to the center, which passes it here, and the next
// step starts. After the last step the runner ends the job through the
// center and is done.
class JobRunner {
public:
    JobRunner(JobCenter& center, std::shared_ptr<Job> job);

    const std::shared_ptr<Job>& job() const { return job_; }
    bool isDone() const { return done_; }

    // The first step.
    void start();
    void batchEnded(std::variant<ToolResult, ConversionFailure> outcome);
    // The index-th batch reports the fraction (0 to 1) of its work.
    void batchProgressed(std::size_t index, double fraction);
    void downloadEnded(std::variant<FileUrl, ConversionFailure> outcome);

    // The job's batches: one of all files for the tools that combine them;
    // for a conversion whose engines take several files at once, runs of
    // small files (up to groupFiles files of groupBytes together; a larger
    // file alone); otherwise one per file, in order.
    static std::vector<std::vector<FileUrl>> batchesOf(const Job& job, bool severalAtOnce = false);

    static constexpr std::size_t groupFiles = 512;
    static constexpr std::uintmax_t groupBytes = 16 << 20;

private:
    // Starts batch index_, or ends the job after the last one or once it
    // is cancelled.
    void next();
    void end(Job::State state);
    // The detail for the unit (file, or batch of a tool) in the job.
    void showUnit(std::size_t unit);
    void appendResult(const ToolResult& result);
    void appendFailure(const ConversionFailure& failure);

    JobCenter& center_;
    std::shared_ptr<Job> job_;
    std::vector<std::vector<FileUrl>> batches_;
    // The job's selection, shared by its batches and taken for the first.
    std::shared_ptr<const DragSelection> selection_;
    std::size_t index_ = 0;
    // What progress and the detail count: a conversion's files, a tool's
    // batches. The first unit of each batch, and the units of the job.
    std::vector<std::size_t> firstUnits_;
    std::size_t units_ = 0;
    std::size_t shownUnit_ = 0;
    // Batches that threw, or returned failures and nothing else.
    std::size_t failedBatches_ = 0;
    bool done_ = false;
};

}  // namespace tamarindle
