#include "app/jobs/EngineBridge.h"

#include <filesystem>

namespace tamarindle {

ToolResult EngineBridge::runBatch(const EngineBatch& batch, const ProgressScope::Handler& progress) const {
    std::vector<std::filesystem::path> checked;
    for (const FileUrl& file : batch.files) checked.push_back(file.path());
    batch.selection->verifyMembers(checked);
    if (const auto target = batch.action.format())
        return convert(batch.files.at(0), *target, batch.settings, batch.destinationFolder, batch.cancellation,
                       progress);
    return runTool(*batch.action.toolKind(), batch.files, batch.options, batch.destinationFolder, batch.cancellation,
                   progress);
}

}  // namespace tamarindle
