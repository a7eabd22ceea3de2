#include "app/jobs/JobRunner.h"

#include <algorithm>

#include "app/jobs/JobCenter.h"
#include "entry/ToolEngine.h"

namespace tamarindle {

namespace {

QString nameOf(const FileUrl& file) { return QString::fromStdString(file.displayName()); }

QString textOf(const std::string& text) { return QString::fromStdString(text); }

std::optional<QString> textOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return textOf(*text);
}

}  // namespace

JobRunner::JobRunner(JobCenter& center, std::shared_ptr<Job> job) : center_(center), job_(std::move(job)) {}

std::vector<std::vector<FileUrl>> JobRunner::batchesOf(const Job& job) {
    if (const auto tool = job.action().toolKind(); tool && ToolEngine::isCombining(*tool)) return {job.sources()};
    std::vector<std::vector<FileUrl>> batches;
    for (const FileUrl& source : job.sources()) batches.push_back({source});
    return batches;
}

void JobRunner::start() {
    if (const auto& request = job_->download()) {
        job_->setDetail(JobCenter::tr("Connecting to %1\u2026").arg(textOf(request->link.platform)));
        center_.startDownload(job_->id(), *request, job_->cancellation());
        return;
    }
    batches_ = batchesOf(*job_);
    next();
}

void JobRunner::next() {
    if (index_ >= batches_.size() || job_->cancellation()->isCancelled()) {
        Job::State state = Job::State::succeeded;
        if (job_->cancellation()->isCancelled())
            state = Job::State::cancelled;
        else if (job_->failures().size() == batches_.size() || failedBatches_ == batches_.size())
            state = Job::State::failed;
        end(state);
        return;
    }
    const auto& files = batches_[index_];
    const std::size_t count = batches_.size();
    if (count == 1)
        job_->setDetail(nameOf(files.front()));
    else
        job_->setDetail(JobCenter::tr("%1 of %2 \u00B7 %3")
                            .arg(QString::number(index_ + 1), QString::number(count), nameOf(files.front())));

    const auto* selection = std::get_if<DragSelection>(&job_->selection());
    if (!selection) {
        // Only a job that failed at submission has no selection, and it never
        // runs; should one get here, each batch fails with that reason.
        batchEnded(std::get<ConversionFailure>(job_->selection()));
        return;
    }
    if (!selection_) selection_ = std::make_shared<const DragSelection>(*selection);
    center_.startBatch(job_->id(),
                       EngineBatch{.selection = selection_,
                                   .files = files,
                                   .action = job_->action(),
                                   .cancellation = job_->cancellation(),
                                   .destinationFolder = job_->destinationFolder(),
                                   .settings = job_->settings(),
                                   .options = job_->options()},
                       index_, count);
}

void JobRunner::batchEnded(std::variant<ToolResult, ConversionFailure> outcome) {
    if (const auto* result = std::get_if<ToolResult>(&outcome)) {
        appendResult(*result);
        center_.saveHistorySoon();
    } else {
        const auto& failure = std::get<ConversionFailure>(outcome);
        if (job_->cancellation()->isCancelled() || failure.isCancelled()) {
            // The loop ends here; the interrupted batch is not a failure.
            index_ = batches_.size();
            next();
            return;
        }
        appendFailure(failure);
    }
    ++index_;
    job_->setProgress(std::max(job_->progress(), static_cast<double>(index_) / static_cast<double>(batches_.size())));
    next();
}

void JobRunner::appendResult(const ToolResult& result) {
    if (!result.failures.empty() && result.outputs.empty() && result.qr.empty() && result.notices.empty())
        ++failedBatches_;
    job_->appendOutputs(result.outputs);
    if (!result.notices.empty()) {
        auto notices = job_->notices();
        for (const auto& notice : result.notices) notices.push_back(textOf(notice));
        job_->setNotices(std::move(notices));
    }
    if (!result.qr.empty()) {
        auto qr = job_->qr();
        qr.insert(qr.end(), result.qr.begin(), result.qr.end());
        job_->setQr(std::move(qr));
    }
    if (!result.failures.empty()) {
        auto failures = job_->failures();
        for (const auto& failure : result.failures)
            failures.push_back({Uuid::random(), nameOf(failure.source), textOf(failure.message),
                                textOf(failure.details)});
        job_->setFailures(std::move(failures));
    }
}

void JobRunner::appendFailure(const ConversionFailure& failure) {
    ++failedBatches_;
    const std::string description = failure.errorDescription();
    auto failures = job_->failures();
    failures.push_back({Uuid::random(), nameOf(batches_[index_].front()), textOf(description),
                        textOf(failure.details()), textOf(failure.recoverySuggestion())});
    job_->setFailures(std::move(failures));
    center_.log_.error("jobs", "%{public}s failed: %{private}s", {job_->action().id(), description});
}

void JobRunner::downloadEnded(std::variant<FileUrl, ConversionFailure> outcome) {
    if (const auto* file = std::get_if<FileUrl>(&outcome)) {
        job_->setOutputs({*file});
        end(Job::State::succeeded);
        return;
    }
    const auto& failure = std::get<ConversionFailure>(outcome);
    if (job_->cancellation()->isCancelled() || failure.isCancelled()) {
        end(Job::State::cancelled);
        return;
    }
    job_->setFailures({{Uuid::random(), textOf(job_->download()->link.platform), textOf(failure.errorDescription()),
                        std::nullopt}});
    end(Job::State::failed);
}

void JobRunner::end(Job::State state) {
    done_ = true;
    center_.finish(job_, state);
}

}  // namespace tamarindle
