#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app/jobs/EngineBridge.h"
#include "entry/StagingSweep.h"

namespace tamarindle {

// The engines themselves: a new conversion router, tool dispatcher or link
// downloader for every call, with the job's cancellation and the helper
// programs of one folder. Between them they sweep each destination folder of
// old staging folders once: a sweep lists the whole folder, which a job of
// many files into one folder must not pay for every file.
class StandardEngineBridge : public EngineBridge {
public:
    // None means the application folder's helpers.
    explicit StandardEngineBridge(std::optional<std::filesystem::path> helperFolder = std::nullopt);

    ToolResult convert(const FileUrl& source, FileFormat target, const ConversionSettings& settings,
                       const std::optional<FileUrl>& destinationFolder,
                       const std::shared_ptr<ProcessCancellation>& cancellation,
                       const ProgressScope::Handler& progress) const override;
    // Through one batch commit (ConversionEngine::convertAll).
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
    std::optional<std::filesystem::path> helperFolder_;
    std::shared_ptr<StagingSweep> sweep_;
};

}  // namespace tamarindle
