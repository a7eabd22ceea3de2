#pragma once

#include <optional>
#include <vector>

#include <QRectF>

namespace tamarindle {

// Where the split video timeline draws its parts, in logical pixels, from its
// width: the frame bubble, the playhead marker and line, the thumbnail strip
// and one marker per split time inside the video.
struct SplitTimelineGeometry {
    static constexpr double height = 140;
    static constexpr double bubbleWidth = 106;
    static constexpr double bubbleHeight = 80;
    static constexpr double stripTop = 94;
    static constexpr double stripHeight = 44;

    // `duration` is none without media details (the timeline then spans one
    // second); a span under a millisecond is raised to one.
    SplitTimelineGeometry(double width, std::optional<double> duration, double position,
                          const std::vector<double>& splits);

    double width;
    // D, the seconds the timeline spans.
    double span;
    // The playhead's x, kept on the timeline.
    double playheadX;
    QRectF bubble;
    QRectF playheadMarker;
    QRectF playheadLine;
    QRectF strip;
    // The split times that are finite and within the video, as 2-pixel bars.
    std::vector<QRectF> splitMarkers;

    // The time a pointer at x over the strip asks for, not clamped.
    double timeAt(double x) const { return width > 0 ? span * x / width : 0; }
};

}  // namespace tamarindle
