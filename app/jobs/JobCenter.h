#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include "app/jobs/EngineBridge.h"
#include "app/jobs/Job.h"
#include "app/jobs/JobHistory.h"
#include "app/jobs/QueuedLog.h"
#include "app/jobs/WheelAction.h"
#include "core/ConversionFailure.h"
#include "core/ConversionSettings.h"
#include "core/FileUrl.h"
#include "core/ToolOptions.h"
#include "core/ToolResult.h"
#include "core/Uuid.h"
#include "engines/download/DownloadRequest.h"
#include "platform/desktop/Log.h"

namespace tamarindle {

class CompletionFeedback;
class JobRunner;
class JobWaiter;
class Preferences;
class RecentDocuments;

// The one queue every request of the program becomes a job in. It keeps the
// list of jobs (newest first) that the activity views and the tray show,
// starts queued jobs in their order of arrival while fewer than
// concurrencyLimit() run, drives each running job through its batches on the
// engine queue, ends jobs (state, log line, history file, completion
// feedback, finish callback) and offers cancelling and tidying the list.
//
// Everything here lives on the main thread; only the engine work runs on the
// engine queue, a thread pool of the center's own, and hands its outcome
// and progress back as queued calls that carry the job's id.
class JobCenter : public QObject {
    Q_OBJECT

public:
    using FinishCallback = std::function<void(const std::shared_ptr<Job>& job)>;

    // What a center works with, valid for its lifetime. The engines and the
    // preferences are required; without feedback or recent documents those
    // steps are left out.
    struct Services {
        std::shared_ptr<const EngineBridge> engines;
        // Where History.json lives.
        std::filesystem::path historyFolder;
        Preferences* preferences = nullptr;
        CompletionFeedback* feedback = nullptr;
        RecentDocuments* recentDocuments = nullptr;
        Log* log = &Log::shared();
        // The processors the limit is counted from.
        int processors = 1;
        Job::Clock clock = std::chrono::system_clock::now;
    };

    // Loads the history; restored jobs are never run again.
    explicit JobCenter(Services services, QObject* parent = nullptr);
    // Cancels whatever still runs and waits for the engine queue to drain.
    ~JobCenter() override;

    // The program's center over its standard services, made on first use.
    static JobCenter& shared();

    const JobList& jobs() const { return jobs_; }
    int runningCount() const { return runningCount_; }
    int concurrencyLimit() const { return concurrencyLimit_; }
    static constexpr std::size_t historyLimit = JobHistory::limit;
    const std::filesystem::path& historyURL() { return history_.url(); }

    // Called after the completion feedback for every job that does not end
    // cancelled.
    void setOnFinish(FinishCallback callback) { onFinish_ = std::move(callback); }

    // A new job for the files. A tool always gets the standard settings; a
    // conversion the settings given, else the target format's stored ones.
    // The options given, else the compression options of the preferences.
    // Never fails: an unusable output folder or selection fails the returned
    // job at once. A job reported by its caller gets no completion feedback
    // and no finish callback.
    std::shared_ptr<Job> submit(const std::vector<FileUrl>& files, WheelAction action,
                                std::optional<ToolOptions> options = std::nullopt,
                                std::optional<ConversionSettings> settings = std::nullopt,
                                bool reportedByCaller = false);
    // A new link download job.
    std::shared_ptr<Job> submitDownload(const DownloadRequest& request);

    // Submits the job and waits for it; the waiter ends with the job's
    // outcome. A stop already requested submits nothing and ends the waiter
    // as cancelled; a stop requested while it waits cancels the job.
    std::shared_ptr<JobWaiter> run(const std::vector<FileUrl>& files, WheelAction action,
                                   std::optional<ToolOptions> options = std::nullopt, std::stop_token stop = {},
                                   bool reportedByCaller = false);
    // Waits for a job: looks at once, then every 50 ms until it ends.
    std::shared_ptr<JobWaiter> wait(const std::shared_ptr<Job>& job, std::stop_token stop = {});

    // Ends the job in the state: finish time, progress 1, no detail, a log
    // line, the history trimmed and saved, then (unless cancelled, or
    // reported by its caller) the completion feedback and the finish
    // callback.
    void finish(const std::shared_ptr<Job>& job, Job::State state);
    // Stops a queued or running job: a queued one ends cancelled at once, a
    // running one when its current batch comes back.
    void cancel(const std::shared_ptr<Job>& job);
    void cancelAll();
    // Removes a job that is neither queued nor running.
    void remove(const std::shared_ptr<Job>& job);
    // Removes every job that is neither queued nor running.
    void clearFinished();

    // Saves a change that waits to be saved, and returns once the history
    // file holds the list as it stands: for a program about to end. It is
    // called when the application is about to quit.
    void writeHistoryNow();

    JobList finishedJobs() const;
    JobList activeJobs() const;
    bool hasActiveJobs() const;
    // The mean progress of the running jobs; 0 when none runs.
    double averageProgress() const;
    // Whether a file or folder exists there.
    static bool fileExists(const FileUrl& url);

signals:
    // The list of jobs changed (added, removed or reordered).
    void jobsChanged();
    // The job now stands first in the list; jobsChanged follows.
    void jobAdded(const std::shared_ptr<Job>& job);
    // The jobs left the list; jobsChanged follows.
    void jobsRemoved(const std::vector<Uuid>& jobs);

private:
    friend class JobRunner;
    template <typename T>
    using Outcome = std::variant<T, ConversionFailure>;

    // Hands the list to the history now, in place of any later save that
    // was pending; the history's own thread writes it.
    void saveHistory();
    // Writes the history within `delay`, once for every call meanwhile: each
    // write holds every job, and a burst of submissions or endings (or the
    // batches of a job of many files) would otherwise write it once per step.
    // A change to the list is written within a quarter of a second, progress
    // within a second, and no write follows another within a second; a
    // pending write is made before the program quits.
    void saveHistorySoon(std::chrono::milliseconds delay = std::chrono::seconds(1));
    void startNextJobs();
    // Runs the work on the engine queue and hands its outcome to the job's
    // runner on the main thread.
    // Progress reports carry the batch's index.
    void startBatch(const Uuid& job, EngineBatch batch, std::size_t index);
    void startDownload(const Uuid& job, DownloadRequest request, std::shared_ptr<ProcessCancellation> cancellation);
    void batchEnded(const Uuid& job, Outcome<ToolResult> outcome);
    void downloadEnded(const Uuid& job, Outcome<FileUrl> outcome);
    void applyBatchProgress(const Uuid& job, double fraction, std::size_t index);
    void applyDownloadProgress(const Uuid& job, double fraction);
    // After a runner's last step: forget it, free its place, start others.
    void runnerEnded(const Uuid& job);
    void failAtSubmission(const std::shared_ptr<Job>& job, const ConversionFailure& failure);
    void add(const std::shared_ptr<Job>& job);
    // Takes the jobs out of the list and tells which went.
    void removeWhere(const std::function<bool(const Job& job)>& unwanted);
    JobRunner* runnerOf(const Uuid& job);

    Services services_;
    Log& log_;
    // The history's lines, some of them from its writer's thread.
    QueuedLog historyLog_;
    JobHistory history_;
    JobList jobs_;
    FinishCallback onFinish_;
    int runningCount_ = 0;
    const int concurrencyLimit_;
    std::map<Uuid, std::unique_ptr<JobRunner>> runners_;
    QTimer historySave_;
    std::chrono::steady_clock::time_point lastHistorySave_{};
    // What the allocator held free after memory was last handed back.
    std::size_t freeHeldAfterGiveBack_ = 0;
    // The engine queue: at least concurrencyLimit threads, so every running
    // job's work starts at once. Declared last so it drains first.
    QThreadPool engineQueue_;
};

}  // namespace tamarindle
