/*
 * Hands a batch of a job's files to an engine once they are found to match the job's selection
 * still. Several files bound for a format are checked one at a time, and only the unchanged ones
 * go on to convertAll(), which by default calls convert() for each. A lone file, or all the files
 * of a tool, are checked in one go, and a mismatch throws before any engine call. Refusals and
 * engine failures come back in one ToolResult.
 */
#include "app/jobs/EngineBridge.h"

#include <filesystem>

#include "core/ConversionFailure.h"
#include "core/FailureCause.h"
#include "core/OneByOne.h"

namespace tamarindle {

ToolResult EngineBridge::convertAll(const std::vector<FileUrl>& sources, FileFormat target,
                                    const ConversionSettings& settings,
                                    const std::optional<FileUrl>& destinationFolder,
                                    const std::shared_ptr<ProcessCancellation>& cancellation,
                                    const ProgressScope::Handler& progress) const {
    return oneByOne(sources, progress, cancellation, [&](std::size_t index, const ProgressScope::Handler& share) {
        // Reports to the handler passed for this file, not to `progress`, which covers the whole
        // list.
        return convert(sources[index], target, settings, destinationFolder, cancellation, share);
    });
}

ToolResult EngineBridge::runBatch(const EngineBatch& batch, const ProgressScope::Handler& progress) const {
    const auto target = batch.action.format();
    if (target && batch.files.size() > 1) {
        // Each file is checked alone: one that changed fails by itself.
        std::vector<FileUrl> unchanged;
        // Kept apart from `result`, which convertAll() assigns as a whole.
        ToolResult refused;
        for (const FileUrl& file : batch.files) {
            try {
                batch.selection->verifyMembers({file.path()});
                unchanged.push_back(file);
            } catch (...) {
                refused.failures.push_back(ToolItemFailure::of(
                    file, explainFailure(ConversionFailure::initFromError(std::current_exception()), {{file.path()}, std::nullopt, std::nullopt})));
            }
        }
        ToolResult result;
        if (!unchanged.empty())
            result = convertAll(unchanged, *target, batch.settings, batch.destinationFolder, batch.cancellation,
                                progress);
        // Refused files come first, whatever their place in the batch: of A, B and C, with C
        // changed and A failing to convert, the failures read C, A.
        result.failures.insert(result.failures.begin(), refused.failures.begin(), refused.failures.end());
        return result;
    }
    std::vector<std::filesystem::path> checked;
    for (const FileUrl& file : batch.files) checked.push_back(file.path());
    try {
        batch.selection->verifyMembers(checked);
    } catch (...) {
        // A source deleted since the job began is named as such.
        throw explainFailure(ConversionFailure::initFromError(std::current_exception()), {checked, std::nullopt, std::nullopt});
    }
    // at() throws std::out_of_range if the batch has no files.
    if (target)
        return convert(batch.files.at(0), *target, batch.settings, batch.destinationFolder, batch.cancellation,
                       progress);
    return runTool(*batch.action.toolKind(), batch.files, batch.options, batch.destinationFolder, batch.cancellation,
                   progress);
}

}  // namespace tamarindle
