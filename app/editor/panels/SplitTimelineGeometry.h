#pragma once

#include <optional>
#include <vector>

#include <QRectF>

namespace tamarindle {

// Where the split video timeline draws its parts, in logical pixels, from its
// size: the frame bubble with the still frame, the playhead marker and line,
// the thumbnail strip along the bottom and one marker per split time inside
// the video. At the standard height of 140 the still is 94 × 54; a taller
// timeline gives the still the height beyond that, in the same shape as far
// as the width allows.
struct SplitTimelineGeometry {
    static constexpr double standardHeight = 140;
    static constexpr double bubbleWidth = 106;
    static constexpr double bubbleHeight = 80;
    static constexpr double stripHeight = 44;
    // Between the still and the bubble's edges, and below the still for its
    // time.
    static constexpr double bubblePadding = 6;
    static constexpr double timeHeight = 14;

    // `duration` is none without media details (the timeline then spans one
    // second); a span under a millisecond is raised to one. A height under
    // the standard counts as the standard.
    SplitTimelineGeometry(double width, std::optional<double> duration, double position,
                          const std::vector<double>& splits, double height = standardHeight);

    double width;
    double height;
    // D, the seconds the timeline spans.
    double span;
    // The playhead's x, kept on the timeline.
    double playheadX;
    QRectF bubble;
    // The still frame's box inside the bubble.
    QRectF still;
    QRectF playheadMarker;
    QRectF playheadLine;
    QRectF strip;
    // The split times that are finite and within the video, as 2-pixel bars.
    std::vector<QRectF> splitMarkers;

    // The time a pointer at x over the strip asks for, not clamped.
    double timeAt(double x) const { return width > 0 ? span * x / width : 0; }
};

}  // namespace tamarindle
