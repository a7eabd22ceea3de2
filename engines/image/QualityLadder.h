#pragma once

#include "core/RouteOutcome.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace tamarindle {

class ProcessCancellation;

// What one attempt of a quality ladder wrote: its file, the file's size
// (none when it reports none) and what the attempt reported.
struct CompressionAttempt {
    std::filesystem::path file;
    std::optional<std::uint64_t> size;
    RouteOutcome outcome;
};

// The best attempt so far; an attempt without a size counts as 2^63 bytes.
struct CompressionCandidate {
    std::filesystem::path file;
    double size = 0;
    RouteOutcome outcome;
};

// Makes one attempt per quality, in order, after checking the cancellation
// (which may be null). The first attempt is the best; a later one replaces
// it only when strictly smaller, and the replaced file is deleted (a failed
// deletion is ignored). The ladder stops after the first attempt of at most
// `target` bytes. None for an empty ladder. What an attempt throws ends the
// run.
std::optional<CompressionCandidate> runQualityLadder(std::span<const double> qualities, double target,
                                                     const std::shared_ptr<ProcessCancellation>& cancellation,
                                                     const std::function<CompressionAttempt(double quality)>& attempt);

}  // namespace tamarindle
