#include "app/editor/panels/SplitTimelineGeometry.h"

#include <algorithm>
#include <cmath>

namespace tamarindle {

SplitTimelineGeometry::SplitTimelineGeometry(double width, std::optional<double> duration, double position,
                                             const std::vector<double>& splits, double height)
    : width(std::max(width, 0.0)),
      height(std::max(height, standardHeight)),
      span(std::max(duration.value_or(1.0), 0.001)) {
    playheadX = std::clamp(position / span * this->width, 0.0, this->width);
    const double stripTop = this->height - stripHeight - 2;
    const double markerTop = stripTop - 8;

    // The still grows by the height beyond the standard, keeping its shape
    // while the bubble still fits the width.
    const double standardStillWidth = bubbleWidth - 2 * bubblePadding;
    const double standardStillHeight = bubbleHeight - 2 * bubblePadding - timeHeight;
    double stillHeight = standardStillHeight + (this->height - standardHeight);
    double stillWidth = stillHeight * standardStillWidth / standardStillHeight;
    const double roomWidth = std::max(this->width - 2 * bubblePadding, standardStillWidth);
    if (stillWidth > roomWidth) {
        stillWidth = roomWidth;
        stillHeight = stillWidth * standardStillHeight / standardStillWidth;
    }
    const double bubbleW = stillWidth + 2 * bubblePadding;
    const double bubbleH = stillHeight + 2 * bubblePadding + timeHeight;
    // The bubble follows the playhead but stays inside the timeline, its left
    // edge first when the timeline is narrower than the bubble; it stands on
    // the playhead marker.
    const double bubbleX = std::max(std::min(playheadX - bubbleW / 2, this->width - bubbleW), 0.0);
    bubble = QRectF(bubbleX, markerTop - bubbleH, bubbleW, bubbleH);
    still = QRectF(bubble.left() + bubblePadding, bubble.top() + bubblePadding, stillWidth, stillHeight);
    playheadMarker = QRectF(playheadX - 4, markerTop, 8, 8);
    playheadLine = QRectF(playheadX, markerTop, 1, 56);
    strip = QRectF(0, stripTop, this->width, stripHeight);
    for (const double time : splits) {
        if (!std::isfinite(time) || time < 0 || time > span) continue;
        splitMarkers.emplace_back(time / span * this->width, stripTop, 2, stripHeight);
    }
}

}  // namespace tamarindle
