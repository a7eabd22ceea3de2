#include "app/jobs/JobWaiter.h"

#include <chrono>

#include "app/jobs/Job.h"
#include "app/jobs/JobCenter.h"
#include "core/ProcessCancellation.h"

namespace tamarindle {

namespace {

// Dropped on the main thread's event loop, whichever thread lets go last.
std::shared_ptr<JobWaiter> shared(JobWaiter* waiter) {
    return std::shared_ptr<JobWaiter>(waiter, [](JobWaiter* w) { w->deleteLater(); });
}

}  // namespace

JobWaiter::JobWaiter(JobCenter& center, std::shared_ptr<Job> job)
    : center_(center), job_(std::move(job)), cancellation_(job_ ? job_->cancellation() : nullptr) {
    poll_.setInterval(std::chrono::milliseconds(50));
    poll_.setTimerType(Qt::PreciseTimer);
    connect(&poll_, &QTimer::timeout, this, &JobWaiter::check);
}

std::shared_ptr<JobWaiter> JobWaiter::ended(JobCenter& center, Outcome outcome) {
    auto waiter = shared(new JobWaiter(center, nullptr));
    waiter->end(std::move(outcome));
    return waiter;
}

std::shared_ptr<JobWaiter> JobWaiter::waitingFor(JobCenter& center, std::shared_ptr<Job> job, std::stop_token stop) {
    auto waiter = shared(new JobWaiter(center, std::move(job)));
    waiter->check();
    if (!waiter->isFinished()) {
        // The end is seen as it happens, once the center has finished the
        // job; the look every 50 ms stays as the rule's own.
        connect(waiter->job_.get(), &Job::stateChanged, waiter.get(), &JobWaiter::check, Qt::QueuedConnection);
        waiter->poll_.start();
        // Runs on the thread that asks for the stop; the waiter outlives it,
        // since dropping the callback waits for a call in progress.
        waiter->stopped_.emplace(std::move(stop), [w = waiter.get()] { w->cancel(); });
    }
    return waiter;
}

void JobWaiter::cancel() {
    if (cancellation_) cancellation_->cancel();
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isFinished()) return;
            if (job_) center_.cancel(job_);
            end(ConversionFailure::cancelled());
        },
        Qt::QueuedConnection);
}

void JobWaiter::endNow() {
    if (isFinished() || !job_) return;
    if (job_->isActive()) center_.cancel(job_);
    end(job_->isActive() ? Outcome(ConversionFailure::cancelled()) : outcomeOf(*job_));
}

void JobWaiter::check() {
    if (!isFinished() && job_ && !job_->isActive()) end(outcomeOf(*job_));
}

JobWaiter::Outcome JobWaiter::outcomeOf(const Job& job) {
    if (job.state() == Job::State::cancelled) return ConversionFailure::cancelled();
    if (!job.failures().empty()) {
        const Job::Failure& first = job.failures().front();
        const auto text = [](const std::optional<QString>& value) {
            return value ? std::optional(value->toStdString()) : std::nullopt;
        };
        return ConversionFailure::failed(first.message.toStdString(), text(first.hint), text(first.details));
    }
    ToolResult result;
    result.outputs = job.outputs();
    result.qr = job.qr();
    for (const QString& notice : job.notices()) result.notices.push_back(notice.toStdString());
    return result;
}

void JobWaiter::end(Outcome outcome) {
    poll_.stop();
    outcome_ = std::move(outcome);
    emit finished();
}

}  // namespace tamarindle
