#include "entry/ConversionEngine.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <shared_mutex>
#include <atomic>
#include <mutex>
#include <exception>
#include <system_error>
#include <thread>
#include <string_view>
#include <utility>

#include "core/ConversionFailure.h"
#include "core/FailureCause.h"
#include "core/OutputBatch.h"
#include "core/OutputTransaction.h"
#include "core/ProcessCancellation.h"
#include "entry/StagingSweep.h"
#include "entry/StoppableRun.h"
#include "engines/archive/ArchiveEngine.h"
#include "engines/document/DocumentEngine.h"
#include "engines/image/ImageEngine.h"
#include "engines/media/MediaConversion.h"
#include "platform/image/ImageSource.h"

namespace tamarindle {

namespace {

namespace fs = std::filesystem;

ConversionFailure unsupported() { return ConversionFailure::invalid("This conversion is not supported."); }

void checkCancellation(const EngineRunner& runner) {
    if (const auto& cancellation = runner.cancellation()) cancellation->check();
}

// Calls `call` with the engine on the worker pool; a stop cancels the
// engine's cancellation while it runs.
template <typename Call>
auto detachedOn(ConversionEngine engine, std::stop_token stop, Call call) {
    auto cancellation = engine.runner().cancellation();
    return runStoppable(std::move(cancellation), std::move(stop),
                        [engine = std::move(engine), call = std::move(call)] { return call(engine); });
}

// Calls `work` (which must not throw) with every index below `count`, on up
// to `threads` threads, this one among them.
template <typename Work>
void onWorkers(std::size_t count, std::size_t threads, const Work& work) {
    std::atomic<std::size_t> next = 0;
    const auto loop = [&] {
        for (std::size_t index; (index = next++) < count;) work(index);
    };
    const std::size_t workers = std::min(count, threads);
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < workers; ++i) {
        try {
            helpers.emplace_back(loop);
        } catch (const std::system_error&) {
            break;  // the threads already running take the rest
        }
    }
    loop();
}

// A batch commits what it has written at least this often, and at once when
// this many are waiting.
constexpr std::chrono::milliseconds kCommitInterval{100};
constexpr std::size_t kCommitRun = 256;

// The pixels an image's header declares in its first frame; 0 when it
// cannot be read.
std::uint64_t imagePixels(const fs::path& file) {
    try {
        const auto source = image::ImageSource::open(file);
        const image::FrameInfo* frame = source ? source->frameInfo(0) : nullptr;
        return frame ? std::uint64_t{frame->width} * frame->height : 0;
    } catch (...) {
        return 0;
    }
}

// The images of a batch that run alone: those of which one on each thread
// could take more memory than the process may, at 16 bytes a pixel (a
// canvas of 16-bit channels, and its copy while it is drawn or encoded).
std::uint64_t largeImagePixels(std::size_t threads) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(limit.rlim_cur) / (16 * std::max<std::size_t>(threads, 1));
}

// What a route wrote at the staged item and the extension it is committed
// with.
struct RouteResult {
    RouteOutcome outcome;
    std::string extension;
};

}  // namespace

ConversionEngine::ConversionEngine(std::optional<fs::path> engineDirectory,
                                   std::shared_ptr<ProcessCancellation> cancellation,
                                   std::optional<FileUrl> destinationFolder, std::shared_ptr<StagingSweep> sweep)
    : runner_(std::move(engineDirectory), std::move(cancellation), EngineRunner::conversionOutputLimit,
              EngineRunner::conversionDiagnosticLimit),
      destinationFolder_(std::move(destinationFolder)),
      sweep_(sweep ? std::move(sweep) : std::make_shared<StagingSweep>()) {}

ToolResult ConversionEngine::convert(const FileUrl& source, FileFormat target, const ConversionSettings& settings,
                                     const ProgressScope::Handler& progress) const {
    const ProgressScope root = progress ? ProgressScope(progress) : ProgressScope::silent();
    root.report(0);
    try {
        ToolResult result;
        result.outputs.push_back(route(source, target, settings, root, result.notices));
        root.report(1);
        return result;
    } catch (...) {
        throw ConversionFailure::initFromError(std::current_exception());
    }
}

FileUrl ConversionEngine::convertSync(const FileUrl& source, FileFormat target, const ConversionSettings& settings,
                                      const ProgressScope::Handler& progress) const {
    return convert(source, target, settings, progress).output();
}

ConversionEngine ConversionEngine::cancellable() const {
    ConversionEngine engine = *this;
    engine.runner_ = withCancellation(runner_);
    return engine;
}

std::future<ToolResult> ConversionEngine::convertAsync(FileUrl source, FileFormat target, ConversionSettings settings,
                                                       ProgressScope::Handler progress, std::stop_token stop) const {
    return detachedOn(cancellable(), std::move(stop),
                      [source = std::move(source), target, settings = std::move(settings),
                       progress = std::move(progress)](const ConversionEngine& engine) {
                          return engine.convert(source, target, settings, progress);
                      });
}

std::future<FileUrl> ConversionEngine::convertURLAsync(FileUrl source, FileFormat target, ConversionSettings settings,
                                                       ProgressScope::Handler progress, std::stop_token stop) const {
    return detachedOn(cancellable(), std::move(stop),
                      [source = std::move(source), target, settings = std::move(settings),
                       progress = std::move(progress)](const ConversionEngine& engine) {
                          return engine.convertSync(source, target, settings, progress);
                      });
}

void ConversionEngine::runMediaConversion(const fs::path& source, FileFormat sourceFormat, FileFormat target,
                                          const fs::path& output, const ConversionSettings& settings,
                                          const fs::path& workspace) const {
    MediaConversion{runner_, source, sourceFormat, target, output, settings, workspace, ProgressScope::silent()}.run();
}

FileFormat ConversionEngine::checkedFormat(const FileUrl& source, FileFormat target) const {
    const std::optional<FileFormat> format = FileFormat::fromUrl(source);
    if (!format) throw unsupported();
    const auto targets = format->conversionTargets();
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) throw unsupported();
    checkCancellation(runner_);
    return *format;
}

fs::path ConversionEngine::sweptDestination(const FileUrl& source) const {
    fs::path destination = destinationFolder_ ? destinationFolder_->path() : source.path().parent_path();
    sweep_->sweepOnce(destination);
    return destination;
}

FileUrl ConversionEngine::route(const FileUrl& source, FileFormat target, const ConversionSettings& settings,
                                const ProgressScope& progress, std::vector<std::string>& notices) const {
    const FileFormat format = checkedFormat(source, target);
    const fs::path destination = sweptDestination(source);
    // The transaction outlives the look at what a failure left behind.
    WorkPlaces places{{source.path()}, destination, std::nullopt};
    std::optional<OutputTransaction> transaction;
    try {
        transaction.emplace(source.path(), destination);
        places.staging = transaction->directory();
        const Staged staged = writeInto(*transaction, source, format, target, settings, progress, notices);
        return FileUrl(transaction->commit(staged.item, staged.baseName, staged.tag, staged.extension, runner_.cancellation()));
    } catch (...) {
        throw explainFailure(ConversionFailure::initFromError(std::current_exception()), places);
    }
}

ToolResult ConversionEngine::convertAll(const std::vector<FileUrl>& sources, FileFormat target,
                                        const ConversionSettings& settings, const ProgressScope::Handler& progress,
                                        const BatchReport& report) const {
    const ProgressScope root = progress ? ProgressScope(progress) : ProgressScope::silent();
    root.report(0);
    const auto& cancellation = runner_.cancellation();
    const auto cancelled = [&] { return cancellation && cancellation->isCancelled(); };

    struct Pending {
        WorkPlaces places;
        std::unique_ptr<OutputTransaction> transaction;
        Staged staged;
        std::vector<std::string> notices;
        // Why the conversion failed, when it did.
        std::optional<ConversionFailure> failure;
    };
    ToolResult result;
    const auto explained = [](const WorkPlaces& places) {
        return explainFailure(ConversionFailure::initFromError(std::current_exception()), places);
    };
    const auto record = [&](const FileUrl& source, const ConversionFailure& failure) {
        result.failures.push_back(ToolItemFailure::of(source, failure));
    };

    // Declared first, so that it goes last: the transactions stage inside its
    // staging folders.
    OutputBatch batch;
    const std::size_t count = sources.size();
    std::vector<Pending> pending(count);
    std::mutex doneLock;
    std::size_t done = 0;                // guarded by doneLock
    std::vector<char> finished(count);   // guarded by doneLock
    std::atomic<bool> stopped = false;
    // One file has the whole progress; several report each file as it is done.
    const ProgressScope fileProgress = count == 1 ? root : ProgressScope::silent();

    // The results are committed in their order, a run at a time, by whichever
    // thread finds a run ready: the flush before a commit costs the same for
    // one file as for hundreds, and a batch whose process ends halfway keeps
    // what it committed.
    std::mutex commitLock;
    std::size_t nextCommit = 0;  // guarded by commitLock
    auto lastCommit = std::chrono::steady_clock::now();
    bool commitsEnded = false;  // guarded by commitLock
    const auto commitRun = [&](std::size_t first, std::size_t last) {
        std::vector<std::size_t> written;
        for (std::size_t index = first; index < last; ++index) {
            if (pending[index].failure) record(sources[index], *pending[index].failure);
            else written.push_back(index);
        }
        if (written.empty()) return;
        // Every result is whole on the disk before any of them has a name,
        // and handed in one go to whoever places commits (a confined
        // worker's program).
        try {
            checkCancellation(runner_);
            batch.flush();
            std::vector<OutputTransaction::Placement> run;
            for (const std::size_t index : written) {
                const Pending& item = pending[index];
                run.push_back({item.staged.item, item.transaction->destinationFolder(), item.staged.baseName,
                               item.staged.tag, item.staged.extension, index, item.notices});
            }
            OutputTransaction::placeAhead(run);
        } catch (...) {
            for (const std::size_t index : written) {
                const ConversionFailure failure = explained(pending[index].places);
                if (failure.isCancelled() || cancelled()) {
                    commitsEnded = true;
                    return;
                }
                record(sources[index], failure);
            }
            return;
        }
        for (const std::size_t index : written) {
            Pending& item = pending[index];
            try {
                OutputTransaction::Announce announce;
                if (report.committing)
                    announce = [&](const fs::path& name, const ItemIdentity& identity) {
                        report.committing(index, name, identity, item.notices);
                    };
                result.outputs.emplace_back(item.transaction->commit(item.staged.item, item.staged.baseName,
                                                                     item.staged.tag, item.staged.extension,
                                                                     cancellation, announce));
                for (const std::string& notice : item.notices)
                    result.notices.push_back(count > 1 ? namedNotice(sources[index], notice) : notice);
            } catch (...) {
                const ConversionFailure failure = explained(item.places);
                if (failure.isCancelled() || cancelled()) {
                    commitsEnded = true;
                    return;
                }
                record(sources[index], failure);
            }
        }
    };
    // Commits the finished run at the head of the batch when it is long or
    // old enough, or whatever it is once `all` (and the conversions are over).
    const auto commitFinished = [&](bool all) {
        std::unique_lock guard(commitLock, std::defer_lock);
        if (all) guard.lock();
        else if (!guard.try_lock()) return;
        for (;;) {
            if (commitsEnded || stopped) return;
            std::size_t end = nextCommit;
            {
                std::lock_guard doneGuard(doneLock);
                while (end < count && finished[end]) ++end;
            }
            const auto now = std::chrono::steady_clock::now();
            if (end == nextCommit ||
                (!all && end - nextCommit < kCommitRun && now - lastCommit < kCommitInterval))
                return;
            commitRun(nextCommit, end);
            nextCommit = end;
            lastCommit = now;
        }
    };

    // The files are converted on several threads. Half the processors: on
    // the machines measured, threads beyond that shared cores with each
    // other, bought a tenth of the time for a sixth more processor time, and
    // crowded out the other jobs the center runs at once.
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::max<std::size_t>(1, processors / 2);
    // A large image takes every thread's share of memory: it runs alone.
    std::shared_mutex largeLock;
    const std::uint64_t largePixels = largeImagePixels(threads);
    onWorkers(count, threads, [&](std::size_t index) {
        if (stopped) return;
        const FileUrl& source = sources[index];
        Pending& item = pending[index];
        item.places = {{source.path()}, std::nullopt, std::nullopt};
        if (report.started) report.started(index);
        try {
            const FileFormat format = checkedFormat(source, target);
            std::shared_lock shared(largeLock, std::defer_lock);
            std::unique_lock alone(largeLock, std::defer_lock);
            if (count > 1 && format.category() == "Images" && imagePixels(source.path()) >= largePixels)
                alone.lock();
            else
                shared.lock();
            item.places.destination = sweptDestination(source);
            item.transaction = batch.open(source.path(), item.places.destination);
            item.places.staging = item.transaction->directory();
            item.staged =
                writeInto(*item.transaction, source, format, target, settings, fileProgress, item.notices);
        } catch (...) {
            item.failure = explained(item.places);
            item.transaction.reset();
            if (item.failure->isCancelled() || cancelled()) stopped = true;
        }
        if (report.ended) report.ended(index);
        {
            // Counted and reported in one step: a count reported after a
            // higher one is dropped as no rise.
            std::lock_guard guard(doneLock);
            finished[index] = 1;
            root.report(static_cast<double>(++done) / static_cast<double>(count));
        }
        commitFinished(false);
    });
    commitFinished(true);
    if ((stopped || commitsEnded) && result.outputs.empty()) throw ConversionFailure::cancelled();
    root.report(1);
    return result;
}

ConversionEngine::Staged ConversionEngine::writeInto(OutputTransaction& transaction, const FileUrl& source,
                                                     FileFormat format, FileFormat target,
                                                     const ConversionSettings& settings,
                                                     const ProgressScope& progress,
                                                     std::vector<std::string>& notices) const {
    const std::string_view category = format.category();
    const fs::path staged = transaction.resultPath(target.fileExtension());
    // Most images are written at the staged path alone: in a batch, they need
    // no folder of their own.
    const fs::path workspace =
        transaction.workFolder(category != "Images" || ImageEngine::writesBesideOutput(source.path(), target));

    RouteResult result{{}, std::string(target.fileExtension())};
    if (category == "Images") {
        result.outcome = ImageEngine::convert(source.path(), target, staged, settings, runner_, workspace, progress);
    } else if (category == "Documents") {
        result.outcome =
            DocumentEngine{}.convert(source.path(), target, staged, settings, runner_, workspace, progress);
    } else if (category == "Audio" || category == "Video") {
        result.outcome.notices =
            MediaConversion{runner_, source.path(), format, target, staged, settings, workspace, progress}.run();
    } else {
        const auto layout =
            ArchiveEngine::convert(source.path(), target, staged, settings, runner_, workspace, progress);
        if (target == FileFormat::gzip && layout.kind == ArchiveTranscoder::Layout::Kind::singleFile)
            result.extension = "gz";
    }
    notices.insert(notices.end(), result.outcome.notices.begin(), result.outcome.notices.end());
    checkCancellation(runner_);

    const std::string base = transaction.baseName();
    if (result.outcome.folder) return {staged, base, "", " " + target.displayName() + " Pages"};
    return {staged, base, result.extension};
}

}  // namespace tamarindle
