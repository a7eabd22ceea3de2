/*
 * Runs a conversion over each source in order and merges the results into one. An error in one
 * source is recorded beside its file and the loop goes on, so a partial result is normal; only a
 * cancellation leaves by exception, and the outputs gathered so far are then not returned.
 */
#include "core/OneByOne.h"

#include <exception>

#include "core/ConversionFailure.h"
#include "core/ProcessCancellation.h"

namespace tamarindle {

ToolResult oneByOne(const std::vector<FileUrl>& sources, const ProgressScope::Handler& progress,
                    const std::shared_ptr<ProcessCancellation>& cancellation,
                    const std::function<ToolResult(std::size_t index, const ProgressScope::Handler& share)>& convertOne) {
    const ProgressScope root = progress ? ProgressScope(progress) : ProgressScope::silent();
    const int count = static_cast<int>(sources.size());
    ToolResult result;
    for (int index = 0; index < count; ++index) {
        const auto at = static_cast<std::size_t>(index);
        const ProgressScope share = root.child(index, count);
        try {
            const ToolResult one = convertOne(at, [&share](double fraction) { share.report(fraction); });
            result.outputs.insert(result.outputs.end(), one.outputs.begin(), one.outputs.end());
            for (const std::string& notice : one.notices)
                result.notices.push_back(count > 1 ? namedNotice(sources[at], notice) : notice);
        } catch (...) {
            const ConversionFailure failure = ConversionFailure::initFromError(std::current_exception());
            // The token is checked too, since a conversion stopped by it may surface as some other
            // failure.
            if (failure.isCancelled() || (cancellation && cancellation->isCancelled())) throw failure;
            result.failures.push_back(ToolItemFailure::of(sources[at], failure));
        }
    }
    // Reached even when sources failed or there were none, so progress still ends at 1.
    root.report(1);
    return result;
}

}  // namespace tamarindle
