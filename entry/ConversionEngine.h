#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/ConversionSettings.h"
#include "core/EngineRunner.h"
#include "core/FileFormat.h"
#include "core/FileUrl.h"
#include "core/ItemIdentity.h"
#include "core/ProgressScope.h"
#include "core/ToolResult.h"

namespace tamarindle {

class OutputTransaction;
class ProcessCancellation;
class StagingSweep;

// The engine layer's entry point for converting one file into one target
// format. It checks the pair, stages the result beside the source or in the
// destination folder through an OutputTransaction, lets the engine of the
// source's category (image, media, document, archive) write it, names it and
// commits it. A value made per batch; its calls are synchronous unless named
// async.
class ConversionEngine {
public:
    // A runner of the helper folder (default: the application folder's), the
    // cancellation and the conversion output limits. Engines that share a
    // sweep sweep each destination folder once between them (default: a
    // sweep of this engine's own).
    explicit ConversionEngine(std::optional<std::filesystem::path> engineDirectory = std::nullopt,
                              std::shared_ptr<ProcessCancellation> cancellation = nullptr,
                              std::optional<FileUrl> destinationFolder = std::nullopt,
                              std::shared_ptr<StagingSweep> sweep = nullptr);

    const EngineRunner& runner() const { return runner_; }
    // None means beside the source.
    const std::optional<FileUrl>& destinationFolder() const { return destinationFolder_; }

    // Converts the source and commits the result under the first free name:
    // the one output (a file, or a folder "<name> <TARGET> Pages" of page or
    // frame files) and the route's notices. Every failure is thrown as a
    // ConversionFailure; the staging folder is gone on every way out. The
    // handler gets fractions from 0 to 1, on whichever thread reports, with
    // the progress lock held.
    ToolResult convert(const FileUrl& source, FileFormat target, const ConversionSettings& settings,
                       const ProgressScope::Handler& progress = nullptr) const;
    // Converts the sources as convert() does each, several at a time on
    // threads of their own, and commits them in their order as they are done
    // (OutputBatch): the results wait in one staging folder per destination,
    // and whenever a run of them is written (every tenth of a second or so),
    // the disk is flushed once and each is committed under its first free
    // name, so that a batch cut short keeps what it committed. Images whose
    // header tells that several would not fit the process's memory at once
    // are converted one at a time. A source whose conversion or commit fails
    // becomes one of the result's failures and the others go on. A
    // cancellation before any commit throws ConversionFailure::cancelled();
    // one after ends the batch, and the result has what was committed before
    // it. The handler gets one source's own progress, or of several the
    // share converted so far, 1 only once all are written.
    struct BatchReport {
        // A source's conversion begins, and ends (written or failed).
        std::function<void(std::size_t index)> started;
        std::function<void(std::size_t index)> ended;
        // Before each claim of a name for the source's result: the name and
        // the staged item's identity, which the item keeps once committed
        // under it, and the source's notices. Not called where the commits
        // are placed by another (OutputTransaction::stageWithin), which
        // knows what it placed.
        std::function<void(std::size_t index, const std::filesystem::path& target, const ItemIdentity& item,
                           const std::vector<std::string>& notices)>
            committing;
    };
    ToolResult convertAll(const std::vector<FileUrl>& sources, FileFormat target, const ConversionSettings& settings,
                          const ProgressScope::Handler& progress = nullptr, const BatchReport& report = {}) const;
    // The same, returning only the committed item.
    FileUrl convertSync(const FileUrl& source, FileFormat target, const ConversionSettings& settings,
                        const ProgressScope::Handler& progress = nullptr) const;

    // convert() and convertSync() on the shared worker pool. While the body
    // runs, a stop requested through `stop` cancels the conversion's
    // ProcessCancellation (the runner's, or a new one when it has none), which
    // stops its helpers and ends it as cancelled.
    std::future<ToolResult> convertAsync(FileUrl source, FileFormat target, ConversionSettings settings,
                                         ProgressScope::Handler progress = nullptr, std::stop_token stop = {}) const;
    std::future<FileUrl> convertURLAsync(FileUrl source, FileFormat target, ConversionSettings settings,
                                         ProgressScope::Handler progress = nullptr, std::stop_token stop = {}) const;

    // The media engine's conversion of the source into `output` with this
    // engine's runner and no progress; its notices are dropped.
    void runMediaConversion(const std::filesystem::path& source, FileFormat sourceFormat, FileFormat target,
                            const std::filesystem::path& output, const ConversionSettings& settings,
                            const std::filesystem::path& workspace) const;

private:
    // This engine with a cancellation of its own when the runner has none.
    ConversionEngine cancellable() const;
    // What a route left in its staging folder to commit, and the name to
    // commit it under.
    struct Staged {
        std::filesystem::path item;
        std::string baseName;
        std::string extension;
        // Added to the base name and kept whole when a long name is cut.
        std::string tag = {};
    };

    // Checks the pair and opens the transaction; a failure from here on is
    // explained by what the work left behind (explainFailure).
    FileUrl route(const FileUrl& source, FileFormat target, const ConversionSettings& settings,
                  const ProgressScope& progress, std::vector<std::string>& notices) const;
    // The source's format, when it converts to the target.
    FileFormat checkedFormat(const FileUrl& source, FileFormat target) const;
    // The folder the source's result goes to, swept once of stale staging
    // folders.
    std::filesystem::path sweptDestination(const FileUrl& source) const;
    // Writes the result through the source's engine into the transaction's
    // staging folder.
    Staged writeInto(OutputTransaction& transaction, const FileUrl& source, FileFormat format, FileFormat target,
                     const ConversionSettings& settings, const ProgressScope& progress,
                     std::vector<std::string>& notices) const;

    EngineRunner runner_;
    std::optional<FileUrl> destinationFolder_;
    // Shared by copies: a folder swept once is not swept again.
    std::shared_ptr<StagingSweep> sweep_;
};

}  // namespace tamarindle
