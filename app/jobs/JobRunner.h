#pragma once

#include <cstddef>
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
    void downloadEnded(std::variant<FileUrl, ConversionFailure> outcome);

    // The job's batches: one of all files for the tools that combine them,
    // otherwise one per file, in order.
    static std::vector<std::vector<FileUrl>> batchesOf(const Job& job);

private:
    // Starts batch index_, or ends the job after the last one or once it
    // is cancelled.
    void next();
    void end(Job::State state);
    void appendResult(const ToolResult& result);
    void appendFailure(const ConversionFailure& failure);

    JobCenter& center_;
    std::shared_ptr<Job> job_;
    std::vector<std::vector<FileUrl>> batches_;
    // The job's selection, shared by its batches, made for the first.
    std::shared_ptr<const DragSelection> selection_;
    std::size_t index_ = 0;
    // Batches that threw, or returned failures and nothing else.
    std::size_t failedBatches_ = 0;
    bool done_ = false;
};

}  // namespace tamarindle
