#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "core/FileUrl.h"
#include "core/ProgressScope.h"
#include "core/ToolResult.h"

namespace tamarindle {

class ProcessCancellation;

// Converts the sources one at a time with `convertOne` (given the source's
// index and its share of the progress), gathering every outputs and notices
// (each naming its file when there are several) and each failure with its
// file. A cancellation, or a failure that says it
// was cancelled, ends it at once by throwing.
ToolResult oneByOne(const std::vector<FileUrl>& sources, const ProgressScope::Handler& progress,
                    const std::shared_ptr<ProcessCancellation>& cancellation,
                    const std::function<ToolResult(std::size_t index, const ProgressScope::Handler& share)>& convertOne);

}  // namespace tamarindle
