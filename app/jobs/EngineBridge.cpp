#include "app/jobs/EngineBridge.h"

#include <filesystem>

#include "core/ConversionFailure.h"
#include "core/FailureCause.h"

namespace tamarindle {

ToolResult EngineBridge::runBatch(const EngineBatch& batch, const ProgressScope::Handler& progress) const {
    std::vector<std::filesystem::path> checked;
    for (const FileUrl& file : batch.files) checked.push_back(file.path());
    try {
        batch.selection->verifyMembers(checked);
    } catch (...) {
        // A source deleted since the job began is named as such.
        throw explainFailure(ConversionFailure::initFromError(std::current_exception()), {checked});
    }
    if (const auto target = batch.action.format())
        return convert(batch.files.at(0), *target, batch.settings, batch.destinationFolder, batch.cancellation,
                       progress);
    return runTool(*batch.action.toolKind(), batch.files, batch.options, batch.destinationFolder, batch.cancellation,
                   progress);
}

}  // namespace tamarindle
