#pragma once

#include <filesystem>
#include <optional>

#include "app/jobs/EngineBridge.h"
#include "entry/client/EngineClient.h"

namespace tamarindle {

// The engines, each call done in an engine worker of the program's own
// (EngineClient): a file's work can end, exhaust or crash only the worker
// doing it, which a cancellation ends at once. A batch of several files to
// convert goes to one worker.
class WorkerEngineBridge : public EngineBridge {
public:
    // None means the application folder's helpers.
    explicit WorkerEngineBridge(std::optional<std::filesystem::path> helperFolder = std::nullopt);
    explicit WorkerEngineBridge(EngineClient client);

    ToolResult convert(const FileUrl& source, FileFormat target, const ConversionSettings& settings,
                       const std::optional<FileUrl>& destinationFolder,
                       const std::shared_ptr<ProcessCancellation>& cancellation,
                       const ProgressScope::Handler& progress) const override;
    ToolResult convertAll(const std::vector<FileUrl>& sources, FileFormat target, const ConversionSettings& settings,
                          const std::optional<FileUrl>& destinationFolder,
                          const std::shared_ptr<ProcessCancellation>& cancellation,
                          const ProgressScope::Handler& progress) const override;
    bool convertsSeveralAtOnce() const override { return true; }
    ToolResult runTool(ToolKind tool, const std::vector<FileUrl>& files, const ToolOptions& options,
                       const std::optional<FileUrl>& destinationFolder,
                       const std::shared_ptr<ProcessCancellation>& cancellation,
                       const ProgressScope::Handler& progress) const override;
    FileUrl download(const DownloadRequest& request, const std::shared_ptr<ProcessCancellation>& cancellation,
                     const ProgressScope::Handler& progress) const override;

private:
    EngineClient client_;
};

}  // namespace tamarindle
