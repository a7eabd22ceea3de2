#include "app/editor/panels/SplitTimelineGeometry.h"

#include <algorithm>
#include <cmath>

namespace tamarindle {

SplitTimelineGeometry::SplitTimelineGeometry(double width, std::optional<double> duration, double position,
                                             const std::vector<double>& splits)
    : width(std::max(width, 0.0)), span(std::max(duration.value_or(1.0), 0.001)) {
    playheadX = std::clamp(position / span * this->width, 0.0, this->width);
    // The bubble follows the playhead but stays inside the timeline, its left
    // edge first when the timeline is narrower than the bubble.
    const double bubbleX = std::max(std::min(playheadX - bubbleWidth / 2, this->width - bubbleWidth), 0.0);
    bubble = QRectF(bubbleX, 6, bubbleWidth, bubbleHeight);
    playheadMarker = QRectF(playheadX - 4, 86, 8, 8);
    playheadLine = QRectF(playheadX, 86, 1, 56);
    strip = QRectF(0, stripTop, this->width, stripHeight);
    for (const double time : splits) {
        if (!std::isfinite(time) || time < 0 || time > span) continue;
        splitMarkers.emplace_back(time / span * this->width, stripTop, 2, stripHeight);
    }
}

}  // namespace tamarindle
