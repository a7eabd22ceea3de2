/*
 * Splits a job's sources into batches and works through them one at a time, or hands over a single
 * download. start() must come first: it builds the batches and the table of units that the
 * progress and the detail text rely on. From then on next() sends out a batch, batchEnded()
 * records its outcome and moves index_ forward, and next() runs again until the batches are used
 * up or the job is cancelled. The failures collected on the way decide the final state.
 */
#include "app/jobs/JobRunner.h"

#include <algorithm>

#include "app/jobs/JobCenter.h"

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

// Grouping needs file sizes, which come from the stamps of a DragSelection. Without one, get_if
// gives null, also for a null selection, and each file becomes its own batch.
std::vector<std::vector<FileUrl>> JobRunner::batchesOf(const Job& job, bool severalAtOnce) {
    if (const auto tool = job.action().toolKind(); tool && tool->combinesFiles()) return {job.sources()};
    std::vector<std::vector<FileUrl>> batches;
    const auto* selection = std::get_if<DragSelection>(job.selection().get());
    if (!severalAtOnce || !job.action().format() || !selection) {
        for (const FileUrl& source : job.sources()) batches.push_back({source});
        return batches;
    }
    // A run of small files is committed together; a large one, which takes
    // long enough to pay for its own commit, goes alone, so that a cancel
    // never throws away much finished work.
    std::uintmax_t bytes = 0;
    for (const FileUrl& source : job.sources()) {
        const SourceStamp* stamp = selection->stampOf(DragSelection::standardized(source.path()));
        // A file without a stamp counts as a full group, so a neighbour of any nonzero size lands
        // in another batch.
        const std::uintmax_t size = stamp ? stamp->size : groupBytes;
        // The empty() test must come first, as back() needs an element. With a limit of 16 MiB,
        // files of 6, 8, 4, 20 and 1 MiB give {6, 8}, {4}, {20} and {1}: 14 + 4 is over the limit,
        // and so are 4 + 20 and 20 + 1.
        if (batches.empty() || batches.back().size() >= groupFiles || bytes + size > groupBytes) {
            batches.emplace_back();
            bytes = 0;
        }
        batches.back().push_back(source);
        bytes += size;
    }
    return batches;
}

void JobRunner::start() {
    // A download has no batches or units; its outcome comes back through downloadEnded(), not
    // batchEnded().
    if (const auto& request = job_->download()) {
        job_->setDetail(JobCenter::tr("Connecting to %1\u2026").arg(textOf(request->link.platform)));
        center_.startDownload(job_->id(), *request, job_->cancellation());
        return;
    }
    batches_ = batchesOf(*job_, center_.services_.engines->convertsSeveralAtOnce());
    const bool perFile = job_->action().format().has_value();
    for (const auto& files : batches_) {
        // Conversion batches of 3, 1 and 2 files start at units 0, 3 and 4, with 6 units in all.
        // The same batches of a tool start at 0, 1 and 2, with 3 units.
        firstUnits_.push_back(units_);
        units_ += perFile ? files.size() : 1;
    }
    next();
}

void JobRunner::next() {
    // Cancellation is looked at before each batch and once more after the last, where it takes
    // precedence over success and failure.
    if (index_ >= batches_.size() || job_->cancellation()->isCancelled()) {
        // Some failures do not make the job fail: with 2 of 6 files lost it still succeeds and
        // lists them. It fails when there are as many failures as units, or when no batch gave
        // anything. The second test covers a combining tool that returns two failures for its
        // single unit. A job without batches fails as well, since both counts are zero.
        Job::State state = Job::State::succeeded;
        if (job_->cancellation()->isCancelled())
            state = Job::State::cancelled;
        else if (job_->failures().size() == units_ || failedBatches_ == batches_.size())
            state = Job::State::failed;
        end(state);
        return;
    }
    const auto& files = batches_[index_];
    showUnit(firstUnits_[index_]);

    if (!selection_) {
        const std::shared_ptr<const Job::Selection>& stamped = job_->selection();
        // The aliasing constructor points at the DragSelection inside the variant but shares
        // ownership of the whole, so the selection stays alive while an engine batch holds it.
        if (const auto* selection = std::get_if<DragSelection>(stamped.get()))
            selection_ = std::shared_ptr<const DragSelection>(stamped, selection);
    }
    if (!selection_) {
        // Only a job that failed at submission, or a restored one, has no
        // selection, and neither runs; should one get here, each batch fails.
        const auto* failure = std::get_if<ConversionFailure>(job_->selection().get());
        // This calls next() again from within, and each round moves index_ on, so the recursion
        // ends after the remaining batches.
        batchEnded(failure ? *failure : ConversionFailure::changedSource());
        return;
    }
    center_.startBatch(job_->id(),
                       EngineBatch{.selection = selection_,
                                   .files = files,
                                   .action = job_->action(),
                                   .cancellation = job_->cancellation(),
                                   .destinationFolder = job_->destinationFolder(),
                                   .settings = job_->settings(),
                                   .options = job_->options()},
                       index_);
}

void JobRunner::showUnit(std::size_t unit) {
    shownUnit_ = unit;
    // The batch holding a unit is the one before the first batch that starts beyond it. With
    // starts 0, 3 and 4, unit 3 finds index 2 and so belongs to batch 1. The first start is 0, so
    // the result does not drop below zero.
    const std::size_t batch = static_cast<std::size_t>(
        std::upper_bound(firstUnits_.begin(), firstUnits_.end(), unit) - firstUnits_.begin() - 1);
    const auto& files = batches_[batch];
    // A tool's batch is one unit, named after its first file.
    const FileUrl& file = files.size() > 1 && job_->action().format() ? files[unit - firstUnits_[batch]] : files.front();
    // Units count from zero inside and from one on display: unit 3 of 6 reads "4 of 6". A job of
    // one unit shows just the name.
    if (units_ == 1)
        job_->setDetail(nameOf(file));
    else
        job_->setDetail(JobCenter::tr("%1 of %2 \u00B7 %3")
                            .arg(QString::number(unit + 1), QString::number(units_), nameOf(file)));
}

void JobRunner::batchProgressed(std::size_t index, double fraction) {
    if (index >= batches_.size()) return;
    const std::size_t first = firstUnits_[index];
    // The last batch has no successor, so its end is the total number of units.
    const std::size_t span = (index + 1 < firstUnits_.size() ? firstUnits_[index + 1] : units_) - first;
    const double units = fraction * static_cast<double>(span);
    // Half of a first batch of 3 units in a job of 6 is 1.5 units, which gives 0.25.
    const double value = (static_cast<double>(first) + units) / static_cast<double>(units_);
    // Progress only moves forward; a late or lower report is dropped.
    if (value > job_->progress()) job_->setProgress(value);
    // The file a batch of several works on now.
    if (index == index_ && span > 1) {
        // A fraction of 1 would point one past the batch, so the unit is held to the last one: 3.0
        // of 3 units gives offset 2.
        const std::size_t unit = first + std::min(static_cast<std::size_t>(units), span - 1);
        if (unit > shownUnit_) showUnit(unit);
    }
}

void JobRunner::batchEnded(std::variant<ToolResult, ConversionFailure> outcome) {
    // A result that arrives after a cancel is still recorded, since its outputs exist; next() then
    // ends the job as cancelled.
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
    // Must follow the append calls, which look up the files of the batch that ended through
    // index_.
    ++index_;
    const std::size_t done = index_ < batches_.size() ? firstUnits_[index_] : units_;
    // Brings progress to the start of the next batch even if the engine reported less. The maximum
    // keeps it from going back.
    job_->setProgress(std::max(job_->progress(), static_cast<double>(done) / static_cast<double>(units_)));
    next();
}

void JobRunner::appendResult(const ToolResult& result) {
    // One output, code or notice is enough to keep a batch out of this count, which next()
    // compares with the number of batches.
    if (!result.failures.empty() && result.outputs.empty() && result.qr.empty() && result.notices.empty())
        ++failedBatches_;
    job_->appendOutputs(result.outputs);
    if (!result.notices.empty()) {
        // A batch of several files names them in its notices; the notices of
        // a file that went alone are named here, when the job has others.
        const auto& files = batches_[index_];
        const bool named = files.size() == 1 && job_->sources().size() > 1;
        // The lists here are copied, extended and set back whole, so what earlier batches added is
        // kept.
        auto notices = job_->notices();
        for (const auto& notice : result.notices)
            notices.push_back(textOf(named ? namedNotice(files.front(), notice) : notice));
        job_->setNotices(std::move(notices));
    }
    if (!result.qr.empty()) {
        auto qr = job_->qr();
        qr.insert(qr.end(), result.qr.begin(), result.qr.end());
        job_->setQr(std::move(qr));
    }
    if (!result.failures.empty()) {
        auto failures = job_->failures();
        for (const auto& failure : result.failures) {
            // The message is marked private in the log, unlike the action identifier.
            center_.log_.error("jobs", "%{public}s failed: %{private}s", {job_->action().id(), failure.message});
            failures.push_back({Uuid::random(), nameOf(failure.source), textOf(failure.message),
                                textOf(failure.details), textOf(failure.hint), failure.source});
        }
        job_->setFailures(std::move(failures));
    }
}

// Handles a batch that ended with an error instead of a result. It counts as one failed batch
// however many files it held.
void JobRunner::appendFailure(const ConversionFailure& failure) {
    ++failedBatches_;
    const std::string description = failure.errorDescription();
    const auto& files = batches_[index_];
    auto failures = job_->failures();
    // The first argument gives the name to show, the second the file the failure is tied to, if
    // any. A conversion batch of 3 files adds three failures with the same text, which keeps
    // failures comparable with units; a tool batch of 3 adds one, tied to no file.
    const auto add = [&](const FileUrl& named, std::optional<FileUrl> file) {
        failures.push_back({Uuid::random(), nameOf(named), textOf(description), textOf(failure.details()),
                            textOf(failure.recoverySuggestion()), std::move(file)});
    };
    if (job_->action().format()) {
        // Each file of a conversion's batch is a unit of its own, and each failed.
        for (const FileUrl& file : files) add(file, file);
    } else {
        // A tool's batch fails as one, named after its first file; it is that
        // file's failure only when the batch has no other.
        add(files.front(), files.size() == 1 ? std::make_optional(files.front()) : std::nullopt);
    }
    job_->setFailures(std::move(failures));
    center_.log_.error("jobs", "%{public}s failed: %{private}s", {job_->action().id(), description});
}

void JobRunner::downloadEnded(std::variant<FileUrl, ConversionFailure> outcome) {
    // A finished file counts as success even if a cancel came in meanwhile; cancellation is
    // consulted only when the download failed.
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
    // There is no source file to name, so the failure carries the platform's name.
    job_->setFailures({{Uuid::random(), textOf(job_->download()->link.platform), textOf(failure.errorDescription()),
                        std::nullopt}});
    end(Job::State::failed);
}

void JobRunner::end(Job::State state) {
    // Set before the call, so that isDone() already answers true while the center finishes the
    // job.
    done_ = true;
    center_.finish(job_, state);
}

}  // namespace tamarindle
