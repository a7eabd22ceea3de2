#include "engines/media/VideoSplitPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ConversionFailure.h"

namespace tamarindle {

namespace {

ConversionFailure invalidPoints() {
    return ConversionFailure::invalid("Add split points at least 0.05 seconds apart, inside the video.");
}

// The checks allow for points typed or computed in whole milliseconds.
constexpr double lowestPoint = 0.049999999;

std::int64_t microseconds(double seconds) { return std::llround(seconds * 1'000'000); }

}  // namespace

std::vector<double> VideoSplitPlan::validated(std::vector<double> points, double duration) {
    std::sort(points.begin(), points.end());
    // Written as negations so that a NaN fails every check.
    if (!(std::isfinite(duration) && duration >= 0.1) || points.empty()) throw invalidPoints();
    double previous = 0;
    for (double point : points) {
        if (!(std::isfinite(point) && point >= lowestPoint && point <= duration - minimumGap + 1e-9 &&
              point - previous >= lowestPoint))
            throw invalidPoints();
        previous = point;
    }
    return points;
}

std::vector<double> VideoSplitPlan::equalClips(std::int64_t count, double duration) {
    if (count < 2 || count > 1000 || !(std::isfinite(duration) && duration > 0))
        throw ConversionFailure::invalid("Choose at least two equal clips.");
    std::vector<double> points;
    for (std::int64_t k = 1; k < count; ++k)
        points.push_back(std::round(duration * double(k) / double(count) * 1000) / 1000);
    return validated(std::move(points), duration);
}

VideoSplitPlan::Parts VideoSplitPlan::partBoundaries(const std::vector<double>& points,
                                                     const std::vector<double>& frameTimes, double duration) {
    Parts parts;
    parts.boundaries = {0};
    // Where the part that the next cut ends begins; the first part takes
    // frames before 0 too.
    double partStart = -std::numeric_limits<double>::infinity();
    for (double point : points) {
        if (frameTimes.empty()) {
            parts.boundaries.push_back(microseconds(point));
            continue;
        }
        const auto next = std::lower_bound(frameTimes.begin(), frameTimes.end(), point - 0.000001);
        // The part that this cut ends holds the frames from partStart up to
        // the one before `next`: none when there is no such frame, or when
        // it starts before partStart.
        if (next == frameTimes.end() || next == frameTimes.begin()) {
            ++parts.outsideFrames;
            continue;
        }
        if (next[-1] < partStart) {
            ++parts.sharedFrame;
            continue;
        }
        const double cut = *next - std::min((*next - next[-1]) * 0.5, 0.001);
        parts.boundaries.push_back(microseconds(cut));
        partStart = cut;
    }
    if (parts.boundaries.size() < 2) throw invalidPoints();
    parts.boundaries.push_back(microseconds(duration));
    return parts;
}

}  // namespace tamarindle
