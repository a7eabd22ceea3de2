/*
 * Takes file actions and link downloads in as jobs, runs a limited number at once and records how
 * they end. A submitted job goes to the front of jobs_, startNextJobs() gives it a JobRunner when
 * a place is free, and engine work goes out through startBatch() or startDownload(). Outcomes
 * return as queued calls that find the runner again by job id; once it is done, runnerEnded()
 * frees the place and looks for the next job. jobs_, runners_ and runningCount_ are touched on the
 * main thread alone, so they have no lock. Changes to the list are saved through one timer that
 * gathers bursts into single writes.
 */
#include "app/jobs/JobCenter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

#include <QCoreApplication>

#include "app/jobs/CompletionFeedback.h"
#include "core/ConcurrencyLimit.h"
#include "core/sys/FreedMemory.h"
#include "app/jobs/JobRunner.h"
#include "app/jobs/JobWaiter.h"
#include "app/jobs/Preferences.h"
#include "app/jobs/WorkerEngineBridge.h"
#include "platform/desktop/RecentDocuments.h"

namespace tamarindle {

namespace {

// How soon a change to the list reaches the history file.
constexpr std::chrono::milliseconds kListChangeSave{250};
constexpr const char* kCategory = "jobs";

// Runs the work, catching everything: an exception leaving a pool thread
// would end the process.
template <typename T, typename Work>
std::variant<T, ConversionFailure> outcomeOf(Work&& work) {
    try {
        return work();
    } catch (...) {
        return ConversionFailure::initFromError(std::current_exception());
    }
}

}  // namespace

// The initializers lean on the order of the members in the class: services_ is filled first, then
// log_, historyLog_ and history_ are built from it. The log pointer is dereferenced here, so it
// must not be null.
JobCenter::JobCenter(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      log_(*services_.log),
      historyLog_(log_, *this),
      history_(services_.historyFolder, historyLog_),
      concurrencyLimit_(tamarindle::concurrencyLimit(services_.processors)) {
    engineQueue_.setObjectName(QStringLiteral("com.tamarindle.engine"));
    engineQueue_.setMaxThreadCount(concurrencyLimit_);
    // Engine threads live as long as the process; starting one is not free.
    engineQueue_.setExpiryTimeout(-1);
    // One start gives one write; saveHistorySoon() arms the timer again for the next change.
    historySave_.setSingleShot(true);
    // A coarse timer of this length wakes the thread twice to fire once.
    historySave_.setTimerType(Qt::PreciseTimer);
    connect(&historySave_, &QTimer::timeout, this, &JobCenter::saveHistory);
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &JobCenter::writeHistoryNow);
    // Restored jobs arrive without jobAdded or jobsChanged, so a view has to read jobs() once when
    // it connects.
    jobs_ = history_.load();
}

// This center is never deleted, so its destructor does not run; its last pending save depends on
// the aboutToQuit connection, which is made only if the application object exists at first use.
JobCenter& JobCenter::shared() {
    // Kept for the life of the process, engine threads and all.
    static auto* center = new JobCenter({
        .engines = std::make_shared<WorkerEngineBridge>(),
        .historyFolder = JobHistory::standardFolder(),
        .preferences = &Preferences::shared(),
        .feedback = &CompletionFeedback::shared(),
        .recentDocuments = &RecentDocuments::shared(),
        .log = &Log::shared(),
        .processors = activeProcessorCount(),
    });
    return *center;
}

// Cancelling comes before the wait, which would otherwise last as long as the work itself.
// Outcomes posted meanwhile are not delivered, as no event loop runs here, so such jobs are not
// taken through finish().
JobCenter::~JobCenter() {
    for (const auto& [id, runner] : runners_) runner->job()->cancellation()->cancel();
    engineQueue_.waitForDone();
    writeHistoryNow();
}

std::shared_ptr<Job> JobCenter::submit(const std::vector<FileUrl>& files, WheelAction action,
                                       std::optional<ToolOptions> options,
                                       std::optional<ConversionSettings> settings, bool reportedByCaller) {
    Job::Request request{.action = action, .sources = files};
    request.reportedByCaller = reportedByCaller;
    if (const auto target = action.format())
        request.settings = settings ? *settings : services_.preferences->settings(*target);
    std::optional<ConversionFailure> folderFailure;
    // A folder that cannot be had is remembered rather than reported at once: the job must exist
    // and stand in the list before it can be shown as failed.
    try {
        request.destinationFolder = services_.preferences->outputDirectory();
    } catch (...) {
        folderFailure = ConversionFailure::initFromError(std::current_exception());
    }
    request.options = options ? *options : services_.preferences->compressionOptions(files);

    auto job = Job::create(std::move(request), services_.clock);
    add(job);

    if (folderFailure) {
        failAtSubmission(job, *folderFailure);
        return job;
    }
    if (const auto* failure = std::get_if<ConversionFailure>(job->selection().get())) {
        failAtSubmission(job, *failure);
        return job;
    }
    saveHistorySoon(kListChangeSave);
    if (services_.recentDocuments) services_.recentDocuments->add(files);
    log_.info(kCategory, "Queued %{public}s for %{public}s file(s)", {action.id(), std::to_string(files.size())});
    // The new job may already be in the running state when this returns, but its runner starts in
    // a later turn of the event loop, so the caller holds the job before its first step.
    startNextJobs();
    return job;
}

// Ends a job that never had a runner, so runningCount_ stays as it is. The error text is copied
// into the job before finish() releases the selection, because the failure passed in may live
// inside that selection.
void JobCenter::failAtSubmission(const std::shared_ptr<Job>& job, const ConversionFailure& failure) {
    const QString source =
        job->sources().empty() ? QStringLiteral("Selection") : QString::fromStdString(job->sources()[0].displayName());
    job->setFailures({{Uuid::random(), source, QString::fromStdString(failure.errorDescription()), std::nullopt}});
    finish(job, Job::State::failed);
}

std::shared_ptr<Job> JobCenter::submitDownload(const DownloadRequest& request) {
    const auto target = request.format == DownloadFormat::mp3 ? FileFormat::mp3 : FileFormat::mp4;
    auto job = Job::create({.action = WheelAction::convert(target), .download = request}, services_.clock);
    add(job);
    saveHistorySoon(kListChangeSave);
    startNextJobs();
    return job;
}

// Inserting at the front keeps the newest job first, which is why startNextJobs() searches from
// the back.
void JobCenter::add(const std::shared_ptr<Job>& job) {
    jobs_.insert(jobs_.begin(), job);
    emit jobAdded(job);
    emit jobsChanged();
}

// The ids are gathered while erasing and sent afterwards, so a slot already sees the list without
// those jobs. When nothing matches, jobsRemoved is left out but jobsChanged is still sent.
void JobCenter::removeWhere(const std::function<bool(const Job& job)>& unwanted) {
    std::vector<Uuid> removed;
    std::erase_if(jobs_, [&](const auto& job) {
        if (!unwanted(*job)) return false;
        removed.push_back(job->id());
        return true;
    });
    if (!removed.empty()) emit jobsRemoved(removed);
    emit jobsChanged();
}

std::shared_ptr<JobWaiter> JobCenter::run(const std::vector<FileUrl>& files, WheelAction action,
                                          std::optional<ToolOptions> options, std::stop_token stop,
                                          bool reportedByCaller) {
    if (stop.stop_requested()) return JobWaiter::ended(*this, ConversionFailure::cancelled());
    return wait(submit(files, action, std::move(options), std::nullopt, reportedByCaller), std::move(stop));
}

std::shared_ptr<JobWaiter> JobCenter::wait(const std::shared_ptr<Job>& job, std::stop_token stop) {
    return JobWaiter::waitingFor(*this, job, std::move(stop));
}

// Fills the free places with the oldest queued jobs. With a limit of 4, three running and two
// queued, the queued job nearer the end of jobs_ starts, the count becomes 4 and the loop stops.
void JobCenter::startNextJobs() {
    const int limit = concurrencyLimit_;
    while (runningCount_ < limit) {
        const auto oldest = std::find_if(jobs_.rbegin(), jobs_.rend(),
                                         [](const auto& job) { return job->state() == Job::State::queued; });
        if (oldest == jobs_.rend()) return;
        // A copy of the pointer, not a reference into jobs_, whose elements move when a job is
        // added or removed.
        const std::shared_ptr<Job> job = *oldest;
        ++runningCount_;
        // Leaving the queued state here keeps the next pass of the loop from choosing the same job
        // again.
        job->setState(Job::State::running);
        runners_[job->id()] = std::make_unique<JobRunner>(*this, job);
        // The job's first step runs as a task of its own, after the caller.
        QMetaObject::invokeMethod(
            this,
            [this, id = job->id()] {
                if (JobRunner* runner = runnerOf(id)) {
                    runner->start();
                    // A job can end in its first step without any engine work. No outcome would
                    // then come back to free its place, so it is freed here.
                    if (runner->isDone()) runnerEnded(id);
                }
            },
            Qt::QueuedConnection);
    }
}

// Null means the job has no runner any more, which is how late progress and outcomes are dropped.
// The pointer is good only until runnerEnded() erases the entry.
JobRunner* JobCenter::runnerOf(const Uuid& job) {
    const auto found = runners_.find(job);
    return found == runners_.end() ? nullptr : found->second.get();
}

// Destroys the runner, so callers must not use their pointer to it afterwards. It must be called
// once for each runner, or the count of taken places goes wrong.
void JobCenter::runnerEnded(const Uuid& job) {
    runners_.erase(job);
    --runningCount_;
    startNextJobs();
}

void JobCenter::startBatch(const Uuid& job, EngineBatch batch, std::size_t index) {
    // The task shares ownership of the engines, while the plain this pointer holds because the
    // destructor waits for the queue to drain.
    engineQueue_.start([this, job, batch = std::move(batch), index, engines = services_.engines] {
        // Progress is applied once per turn of the event loop: a value that
        // comes while another waits to be applied takes its place, so a
        // batch of many small files costs the main thread no more than one.
        struct Latest {
            std::atomic<double> fraction = 0;
            std::atomic<bool> posted = false;
        };
        const auto latest = std::make_shared<Latest>();
        const auto progress = [this, job, index, latest](double fraction) {
            // The value is stored before the flag is tested. If 0.3 posts a call and 0.5 comes
            // before it runs, 0.5 finds the flag set and posts nothing, and the waiting call
            // applies 0.5.
            latest->fraction = fraction;
            if (latest->posted.exchange(true)) return;
            QMetaObject::invokeMethod(
                this,
                [this, job, index, latest] {
                    // The flag is cleared before the value is read. The other way round, a value
                    // stored between the two steps would post no call and stay unseen until the
                    // next report.
                    latest->posted = false;
                    applyBatchProgress(job, latest->fraction, index);
                },
                Qt::QueuedConnection);
        };
        auto outcome = outcomeOf<ToolResult>([&] { return engines->runBatch(batch, progress); });
        QMetaObject::invokeMethod(
            this, [this, job, outcome = std::move(outcome)]() mutable { batchEnded(job, std::move(outcome)); },
            Qt::QueuedConnection);
    });
}

void JobCenter::startDownload(const Uuid& job, DownloadRequest request,
                              std::shared_ptr<ProcessCancellation> cancellation) {
    engineQueue_.start([this, job, request = std::move(request), cancellation = std::move(cancellation),
                        engines = services_.engines] {
        const auto progress = [this, job](double fraction) {
            QMetaObject::invokeMethod(
                this, [this, job, fraction] { applyDownloadProgress(job, fraction); }, Qt::QueuedConnection);
        };
        auto outcome = outcomeOf<FileUrl>([&] { return engines->download(request, cancellation, progress); });
        QMetaObject::invokeMethod(
            this, [this, job, outcome = std::move(outcome)]() mutable { downloadEnded(job, std::move(outcome)); },
            Qt::QueuedConnection);
    });
}

// A runner that is not done after this outcome keeps its place and its entry; only a finished one
// makes room for another job.
void JobCenter::batchEnded(const Uuid& job, Outcome<ToolResult> outcome) {
    if (JobRunner* runner = runnerOf(job)) {
        runner->batchEnded(std::move(outcome));
        if (runner->isDone()) runnerEnded(job);
    }
}

void JobCenter::downloadEnded(const Uuid& job, Outcome<FileUrl> outcome) {
    if (JobRunner* runner = runnerOf(job)) {
        runner->downloadEnded(std::move(outcome));
        if (runner->isDone()) runnerEnded(job);
    }
}

void JobCenter::applyBatchProgress(const Uuid& job, double fraction, std::size_t index) {
    JobRunner* runner = runnerOf(job);
    // NaN is turned away first because clamp would let it through: each of its comparisons with
    // NaN is false.
    if (!runner || std::isnan(fraction)) return;
    runner->batchProgressed(index, std::clamp(fraction, 0.0, 1.0));
}

void JobCenter::applyDownloadProgress(const Uuid& job, double fraction) {
    JobRunner* runner = runnerOf(job);
    if (!runner || !runner->job()->isActive() || std::isnan(fraction)) return;
    const auto& target = runner->job();
    const double value = std::clamp(fraction, 0.0, 1.0);
    if (value > target->progress()) target->setProgress(value);
    const auto& request = *target->download();
    if (value < 0.75) {
        target->setDetail(tr("Downloading from %1\u2026").arg(QString::fromStdString(request.link.platform)));
    } else {
        const auto format = request.format.displayName();
        target->setDetail(tr("Preparing %1\u2026").arg(QString::fromUtf8(format.data(), std::ssize(format))));
    }
}

// Does not free the job's running place; that is left to runnerEnded(). The pointer passed in must
// not be an element of jobs_, since trimming can move or drop that element before the feedback and
// the callback use it.
void JobCenter::finish(const std::shared_ptr<Job>& job, Job::State state) {
    job->setState(state);
    job->releaseSelection();
    job->setFinishedAt(services_.clock());
    job->setProgress(1.0);
    job->setDetail({});
    log_.info(kCategory, "Finished %{public}s: %{public}s", {job->action().id(), std::string(Job::rawValue(state))});
    // Trimming works on a copy, and the real list then changes through removeWhere(), so that
    // views learn which ids left. Trimming goes by list order, not finish time: a job that ends
    // after 100 newer ones have finished is itself dropped, yet still gets its feedback.
    JobList kept = jobs_;
    if (JobHistory::trim(kept)) {
        std::set<Uuid> keep;
        for (const auto& listed : kept) keep.insert(listed->id());
        removeWhere([&](const Job& listed) { return !keep.contains(listed.id()); });
    }
    saveHistorySoon(kListChangeSave);
    if (state == Job::State::cancelled || job->reportedByCaller()) return;
    if (services_.feedback) services_.feedback->jobFinished(job);
    if (onFinish_) onFinish_(job);
}

void JobCenter::cancel(const std::shared_ptr<Job>& job) {
    if (!job->isActive()) return;
    job->cancellation()->cancel();
    // A queued job has no runner that could notice the cancellation, so it is ended here. It held
    // no place, so no other job needs starting.
    if (job->state() == Job::State::queued) finish(job, Job::State::cancelled);
}

void JobCenter::cancelAll() {
    // activeJobs() returns a list of its own, which matters because cancelling a queued job can
    // trim jobs_ during the loop.
    for (const auto& job : activeJobs()) cancel(job);
}

void JobCenter::remove(const std::shared_ptr<Job>& job) {
    if (job->isActive()) return;
    // Matching is by id, so two restored jobs that share one id leave together.
    removeWhere([&](const Job& listed) { return listed.id() == job->id(); });
    saveHistorySoon(kListChangeSave);
}

void JobCenter::clearFinished() {
    removeWhere([](const Job& job) { return !job.isActive(); });
    saveHistorySoon(kListChangeSave);
}

JobList JobCenter::finishedJobs() const {
    JobList finished;
    std::copy_if(jobs_.begin(), jobs_.end(), std::back_inserter(finished), [](const auto& job) { return !job->isActive(); });
    return finished;
}

JobList JobCenter::activeJobs() const {
    JobList active;
    std::copy_if(jobs_.begin(), jobs_.end(), std::back_inserter(active), [](const auto& job) { return job->isActive(); });
    return active;
}

bool JobCenter::hasActiveJobs() const {
    return std::any_of(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->isActive(); });
}

// Queued jobs do not pull the mean down: running jobs at 0.2 and 0.6 give 0.4 however many wait.
double JobCenter::averageProgress() const {
    double sum = 0;
    int running = 0;
    for (const auto& job : jobs_) {
        if (job->state() != Job::State::running) continue;
        sum += job->progress();
        ++running;
    }
    return running == 0 ? 0 : sum / running;
}

bool JobCenter::fileExists(const FileUrl& url) {
    std::error_code error;
    // The overload with an error code does not throw for a path that cannot be examined; it
    // answers false.
    return std::filesystem::exists(url.path(), error);
}

void JobCenter::saveHistory() {
    historySave_.stop();
    history_.save(jobs_);
    lastHistorySave_ = std::chrono::steady_clock::now();
    // What the jobs and this write took the allocator keeps unless asked: a
    // large job's would stay with the program for the rest of the session.
    // A megabyte or more is worth handing back; a small job's few pages are
    // kept for the next.
    if (runningCount_ == 0) freedMemory::giveBackGrowth(freeHeldAfterGiveBack_, std::size_t{1} << 20);
}

void JobCenter::writeHistoryNow() {
    // An active timer means a change is not handed over yet. The flush follows in either case, as
    // a list saved earlier may still be waiting for the history's thread.
    if (historySave_.isActive()) saveHistory();
    history_.flush();
}

void JobCenter::saveHistorySoon(std::chrono::milliseconds delay) {
    // While changes keep coming, at most one write a second.
    using namespace std::chrono;
    const auto sinceLast = duration_cast<milliseconds>(steady_clock::now() - lastHistorySave_);
    // With the last write 400 ms ago, a delay of 250 becomes 600; with it 5 s ago, the difference
    // is negative and 250 stands.
    delay = std::max(delay, duration_cast<milliseconds>(seconds(1)) - sinceLast);
    // An earlier pending save is left alone, so steady changes cannot keep pushing it back. A
    // later one is brought forward: with 900 ms left and a new delay of 250, the timer restarts at
    // 250.
    if (historySave_.isActive() && historySave_.remainingTimeAsDuration() <= delay) return;
    historySave_.start(delay);
}

}  // namespace tamarindle
