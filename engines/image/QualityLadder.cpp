/*
 * Walks the given qualities in order, calls the caller's attempt for each, and keeps the smallest
 * result until one meets the target or the list runs out.
 */
#include "engines/image/QualityLadder.h"

#include "core/ProcessCancellation.h"
#include "core/RemoveItemQuietly.h"

#include <cmath>
#include <utility>

namespace tamarindle {

std::optional<CompressionCandidate> runQualityLadder(std::span<const double> qualities, double target,
                                                     const std::shared_ptr<ProcessCancellation>& cancellation,
                                                     const std::function<CompressionAttempt(double quality)>& attempt) {
    // As a double, 2^63 is above any real file size, so a measured attempt replaces an unmeasured
    // one, but not the reverse.
    static const double unknownSize = std::ldexp(1.0, 63);
    std::optional<CompressionCandidate> best;
    for (const double quality : qualities) {
        if (cancellation) cancellation->check();
        CompressionAttempt made = attempt(quality);
        const double size = made.size ? static_cast<double>(*made.size) : unknownSize;
        if (!best) {
            best = CompressionCandidate{std::move(made.file), size, std::move(made.outcome)};
        } else if (size < best->size) {
            // Attempts must write to different paths, as a shared one would delete the new,
            // smaller file here.
            removeItemQuietly(best->file);
            *best = CompressionCandidate{std::move(made.file), size, std::move(made.outcome)};
        }
        if (size <= target) break;
    }
    return best;
}

}  // namespace tamarindle
