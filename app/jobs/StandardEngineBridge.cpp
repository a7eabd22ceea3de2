/*
 * Carries out conversions, tools and downloads by building a short-lived engine inside each call
 * and handing it the job's arguments. What outlives a call is the helper folder and one sweep
 * object, which conversions and tools share, so a folder dealt with in one job is known to the
 * next. The destination folder goes to the engine's constructor, while the settings and the
 * progress handler go to the method that does the work.
 */
#include "app/jobs/StandardEngineBridge.h"

#include "entry/ConversionEngine.h"
#include "entry/ToolEngine.h"
#include "engines/download/LinkDownloadEngine.h"

namespace tamarindle {

// The sweep is created here and not passed in, so it is there from the first call on and lasts at
// least as long as the bridge.
StandardEngineBridge::StandardEngineBridge(std::optional<std::filesystem::path> helperFolder)
    : helperFolder_(std::move(helperFolder)), sweep_(std::make_shared<StagingSweep>()) {}

ToolResult StandardEngineBridge::convert(const FileUrl& source, FileFormat target, const ConversionSettings& settings,
                                         const std::optional<FileUrl>& destinationFolder,
                                         const std::shared_ptr<ProcessCancellation>& cancellation,
                                         const ProgressScope::Handler& progress) const {
    return ConversionEngine(helperFolder_, cancellation, destinationFolder, sweep_).convert(source, target, settings, progress);
}

ToolResult StandardEngineBridge::convertAll(const std::vector<FileUrl>& sources, FileFormat target,
                                            const ConversionSettings& settings,
                                            const std::optional<FileUrl>& destinationFolder,
                                            const std::shared_ptr<ProcessCancellation>& cancellation,
                                            const ProgressScope::Handler& progress) const {
    return ConversionEngine(helperFolder_, cancellation, destinationFolder, sweep_)
        .convertAll(sources, target, settings, progress);
}

ToolResult StandardEngineBridge::runTool(ToolKind tool, const std::vector<FileUrl>& files, const ToolOptions& options,
                                         const std::optional<FileUrl>& destinationFolder,
                                         const std::shared_ptr<ProcessCancellation>& cancellation,
                                         const ProgressScope::Handler& progress) const {
    return ToolEngine(helperFolder_, cancellation, destinationFolder, sweep_).run(tool, files, options, progress);
}

FileUrl StandardEngineBridge::download(const DownloadRequest& request,
                                       const std::shared_ptr<ProcessCancellation>& cancellation,
                                       const ProgressScope::Handler& progress) const {
    // The downloader gets neither a destination folder nor the sweep, so a download leaves the
    // record of swept folders alone.
    return LinkDownloadEngine(helperFolder_, cancellation).download(request, progress);
}

}  // namespace tamarindle
