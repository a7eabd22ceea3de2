/*
 * Passes conversions, tools and downloads on to one EngineClient, which is kept for the life of
 * the bridge. The methods add no checks or state of their own: results, cancellation and progress
 * are the client's business. The destination folder travels as an argument of each call, so one
 * client can serve jobs with different folders.
 */
#include "app/jobs/WorkerEngineBridge.h"

namespace tamarindle {

// The helper folder moves into the client; the bridge keeps no copy.
WorkerEngineBridge::WorkerEngineBridge(std::optional<std::filesystem::path> helperFolder)
    : client_(std::move(helperFolder)) {}

// Takes over a client that the caller has already set up, in place of building one from a folder.
WorkerEngineBridge::WorkerEngineBridge(EngineClient client) : client_(std::move(client)) {}

ToolResult WorkerEngineBridge::convert(const FileUrl& source, FileFormat target, const ConversionSettings& settings,
                                       const std::optional<FileUrl>& destinationFolder,
                                       const std::shared_ptr<ProcessCancellation>& cancellation,
                                       const ProgressScope::Handler& progress) const {
    return client_.convert(source, target, settings, destinationFolder, cancellation, progress);
}

ToolResult WorkerEngineBridge::convertAll(const std::vector<FileUrl>& sources, FileFormat target,
                                          const ConversionSettings& settings,
                                          const std::optional<FileUrl>& destinationFolder,
                                          const std::shared_ptr<ProcessCancellation>& cancellation,
                                          const ProgressScope::Handler& progress) const {
    // The list goes over in a single call and not file by file, which is what lets the client keep
    // the batch together.
    return client_.convertAll(sources, target, settings, destinationFolder, cancellation, progress);
}

ToolResult WorkerEngineBridge::runTool(ToolKind tool, const std::vector<FileUrl>& files, const ToolOptions& options,
                                       const std::optional<FileUrl>& destinationFolder,
                                       const std::shared_ptr<ProcessCancellation>& cancellation,
                                       const ProgressScope::Handler& progress) const {
    return client_.runTool(tool, files, options, destinationFolder, cancellation, progress);
}

FileUrl WorkerEngineBridge::download(const DownloadRequest& request,
                                     const std::shared_ptr<ProcessCancellation>& cancellation,
                                     const ProgressScope::Handler& progress) const {
    return client_.download(request, cancellation, progress);
}

}  // namespace tamarindle
