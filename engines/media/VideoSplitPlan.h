#pragma once

#include <cstdint>
#include <vector>

namespace tamarindle {

// The split-point rules that the split-video tool shares with the editor's
// split panel, which shows the failure of `validated` under its list of
// times and fills the list from `equalClips`.
namespace VideoSplitPlan {

// The smallest distance (seconds) of a split point from either end of the
// video and from its neighbour.
inline constexpr double minimumGap = 0.05;

// The points sorted ascending. Throws ConversionFailure::invalid "Add split
// points at least 0.05 seconds apart, inside the video." unless there is a
// point, the video lasts at least 0.1 s and every point keeps the minimum
// gap from both ends and from its neighbours.
std::vector<double> validated(std::vector<double> points, double duration);

// The count - 1 points, in whole milliseconds, that cut a video into `count`
// equal clips, validated. Throws ConversionFailure::invalid "Choose at least
// two equal clips." for a count outside 2...1000 or a duration that is not
// positive and finite, and the failure of `validated` for clips too short.
std::vector<double> equalClips(std::int64_t count, double duration);

// The parts of a split, and the points that were dropped on the way.
struct Parts {
    // Whole microseconds from 0 to the duration.
    std::vector<std::int64_t> boundaries;
    // Points that fell on the same frame as the point before them.
    std::int64_t sharedFrame = 0;
    // Points before the first frame or after the last frame's start.
    std::int64_t outsideFrames = 0;
};

// The parts for validated points and the sorted start times of the video's
// frames. Each point moves to just before the first frame that starts at or
// after it, so that frame opens the next part. A point whose part would hold
// no frame start (two points before the same frame, a point after the last
// frame's start, or before the first) is dropped, since such a part would
// have no video. Without frame times the points stay as they are. Throws
// the failure of `validated` when fewer than two parts are left.
Parts partBoundaries(const std::vector<double>& points, const std::vector<double>& frameTimes, double duration);

}  // namespace VideoSplitPlan

}  // namespace tamarindle
