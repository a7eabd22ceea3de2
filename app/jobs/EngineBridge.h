#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/jobs/WheelAction.h"
#include "core/ConversionSettings.h"
#include "core/DragSelection.h"
#include "core/FileFormat.h"
#include "core/FileUrl.h"
#include "core/ProcessCancellation.h"
#include "core/ProgressScope.h"
#include "core/ToolKind.h"
#include "core/ToolOptions.h"
#include "core/ToolResult.h"
#include "engines/download/DownloadRequest.h"

namespace tamarindle {

// Everything one batch of a job needs on an engine thread, taken from the
// job when the batch starts: the work never reads the job itself. What all
// batches of a job share is shared, not copied for each.
struct EngineBatch {
    // The job's selection, stamped when it was submitted.
    std::shared_ptr<const DragSelection> selection;
    // This batch's files, some of the selection's.
    std::vector<FileUrl> files;
    WheelAction action;
    std::shared_ptr<ProcessCancellation> cancellation;
    // None means beside each original.
    std::optional<FileUrl> destinationFolder;
    ConversionSettings settings;
    ToolOptions options;
};

// How job work reaches the engines. Its calls run on an engine thread,
// several at once, synchronously, and throw what the engine throws; progress
// goes to the handler on whichever thread the engine reports from.
class EngineBridge {
public:
    virtual ~EngineBridge() = default;

    // One file to a format.
    virtual ToolResult convert(const FileUrl& source, FileFormat target, const ConversionSettings& settings,
                               const std::optional<FileUrl>& destinationFolder,
                               const std::shared_ptr<ProcessCancellation>& cancellation,
                               const ProgressScope::Handler& progress) const = 0;
    // Several files to a format: by default each converted as convert()
    // does, a failure of one (other than a cancellation) becoming one of the
    // result's failures.
    virtual ToolResult convertAll(const std::vector<FileUrl>& sources, FileFormat target,
                                  const ConversionSettings& settings,
                                  const std::optional<FileUrl>& destinationFolder,
                                  const std::shared_ptr<ProcessCancellation>& cancellation,
                                  const ProgressScope::Handler& progress) const;
    // Whether a conversion job's files are better handed over several at a
    // time (convertAll) than one by one.
    virtual bool convertsSeveralAtOnce() const { return false; }
    // A tool on the files, in order.
    virtual ToolResult runTool(ToolKind tool, const std::vector<FileUrl>& files, const ToolOptions& options,
                               const std::optional<FileUrl>& destinationFolder,
                               const std::shared_ptr<ProcessCancellation>& cancellation,
                               const ProgressScope::Handler& progress) const = 0;
    // A link download into the request's folder; the saved file.
    virtual FileUrl download(const DownloadRequest& request, const std::shared_ptr<ProcessCancellation>& cancellation,
                             const ProgressScope::Handler& progress) const = 0;

    // One batch: the batch's files are checked against the job's selection
    // first (ConversionFailure::changedSource when any changed, and no engine
    // runs), then a conversion converts the batch's files (a file that
    // changed failing alone when there are several) and a tool runs on all of
    // the batch's files. A file that changed fails its own batch only, and
    // checking a batch does not grow with the job.
    ToolResult runBatch(const EngineBatch& batch, const ProgressScope::Handler& progress) const;
};

}  // namespace tamarindle
