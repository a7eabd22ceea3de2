/*
 * Converts between seconds and pixels on the audio trim strip, and limits the times that presses,
 * drags and accessibility steps can produce. The conversions scale by width and span, so callers
 * may pass raw pointer positions.
 */
#include "app/editor/AudioTrimStripGeometry.h"

#include <algorithm>

namespace tamarindle {

AudioTrimStripGeometry::AudioTrimStripGeometry(double width, std::optional<double> duration)
    : width(width), span(std::max(duration.value_or(1), 0.001)) {}

QRectF AudioTrimStripGeometry::selection(double start, double end) const {
    // At least one pixel stays visible: 0.1 s of 60 s on a 300-pixel strip would be 0.5 wide and
    // becomes 1.
    return QRectF(x(start), 0, std::max(width * (end - start) / span, 1.0), height);
}

QRectF AudioTrimStripGeometry::handle(double seconds) const {
    return QRectF(x(seconds) - handleWidth / 2, 0, handleWidth, height);
}

QRectF AudioTrimStripGeometry::playhead(double position) const { return QRectF(x(position), 0, 1, height); }

double AudioTrimStripGeometry::inside(double seconds) const { return std::max(std::min(seconds, span), 0.0); }

double AudioTrimStripGeometry::seekTime(double pointX) const { return inside(span * pointX / width); }

double AudioTrimStripGeometry::dragStart(double base, double translation, double end) const {
    // On a 200-pixel strip of 10 s, a start at 2 dragged by 50 pixels gives 4.5; with the end at 4
    // it stops at 3.99.
    return std::min(inside(base + span * translation / width), end - gap);
}

double AudioTrimStripGeometry::dragEnd(double base, double translation, double start) const {
    return std::max(inside(base + span * translation / width), start + gap);
}

double AudioTrimStripGeometry::stepStart(double start, int direction, double end) const {
    return std::max(std::min(start + direction * gap, end - gap), 0.0);
}

double AudioTrimStripGeometry::stepEnd(double end, int direction, double start) const {
    return std::min(std::max(end + direction * gap, start + gap), span);
}

}  // namespace tamarindle
