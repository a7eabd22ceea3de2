#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

#include <QObject>
#include <QTimer>

#include "core/ConversionFailure.h"
#include "core/ToolResult.h"

namespace tamarindle {

class Job;
class JobCenter;
class ProcessCancellation;

// Someone waiting for one job to end, for callers that need the outcome as a
// value (the command-line and bus actions): the outputs, QR codes and
// notices of a job that ended without failures; the first failure (its
// message, hint and details) as ConversionFailure::failed for a job that
// failed or lost some files;
// ConversionFailure::cancelled() for a cancelled job or wait.
//
// The state is read at once, whenever the job's state changes and every
// 50 ms (a precise timer on the monotonic clock): a caller that asks for one
// small file would otherwise wait up to 50 ms more for its answer. Made by
// JobCenter::run and JobCenter::wait; lives on the main thread, where it must
// be dropped.
class JobWaiter : public QObject {
    Q_OBJECT

public:
    using Outcome = std::variant<ToolResult, ConversionFailure>;

    // None when nothing was submitted.
    const std::shared_ptr<Job>& job() const { return job_; }
    bool isFinished() const { return outcome_.has_value(); }
    // Set once, when the wait ends.
    const std::optional<Outcome>& outcome() const { return outcome_; }

    // Safe from any thread while the caller holds the waiter: cancels the
    // job's token at once, on the calling thread, so that nothing of the job
    // commits once this has returned however busy the main thread is; then
    // asks the center to cancel the job (a queued call on the main thread)
    // and ends the wait as cancelled there.
    void cancel();

    // Main thread, for a program that is going and whose loop may not look
    // at the job again: ends the wait now with the job as it stands. A job
    // that has ended gives its outcome; one still active is cancelled, and
    // the wait ends as cancelled.
    void endNow();

    // What a finished job gives its waiter.
    static Outcome outcomeOf(const Job& job);

signals:
    // Emitted once, when the outcome is set.
    void finished();

private:
    friend class JobCenter;
    JobWaiter(JobCenter& center, std::shared_ptr<Job> job);
    // A waiter that ended before it began.
    static std::shared_ptr<JobWaiter> ended(JobCenter& center, Outcome outcome);
    static std::shared_ptr<JobWaiter> waitingFor(JobCenter& center, std::shared_ptr<Job> job, std::stop_token stop);

    void check();
    void end(Outcome outcome);

    JobCenter& center_;
    std::shared_ptr<Job> job_;
    // The job's, kept apart from it for other threads.
    const std::shared_ptr<ProcessCancellation> cancellation_;
    std::optional<Outcome> outcome_;
    QTimer poll_;
    std::optional<std::stop_callback<std::function<void()>>> stopped_;
};

}  // namespace tamarindle
