/*
 * Turns a layout's angles and radii into a closed ring segment, and makes the top-to-bottom
 * gradient used to fill petals.
 */
#include "app/shell/PetalSector.h"

#include <cmath>

namespace tamarindle {

namespace {

constexpr int kArcSegments = 28;

}  // namespace

QPainterPath PetalSector::path(const QRectF& rect) const {
    QPainterPath path;
    const auto angles = layout_.petalAngles(index_);
    if (!angles) return path;
    const QPointF c = rect.center();
    const auto at = [&](double radius, double angle) {
        // Angles grow anticlockwise from the right; subtracting the sine turns that to downward y,
        // so π/2 at radius 10 lies 10 above the centre.
        return QPointF(c.x() + radius * std::cos(angle), c.y() - radius * std::sin(angle));
    };
    const double inner = layout_.innerRadius();
    const double outer = layout_.outerRadius();
    const double span = angles->end - angles->start;
    path.moveTo(at(inner, angles->start));
    path.lineTo(at(outer, angles->start));
    for (int k = 1; k <= kArcSegments; ++k) path.lineTo(at(outer, angles->start + span * k / kArcSegments));
    // The inner arc runs backwards, from end to start, so the outline does not cross itself.
    for (int k = kArcSegments; k >= 0; --k) path.lineTo(at(inner, angles->start + span * k / kArcSegments));
    path.closeSubpath();
    return path;
}

QLinearGradient oneColourGradient(const QColor& colour, const QRectF& rect) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, colour.lighter(115));
    gradient.setColorAt(1, colour);
    return gradient;
}

}  // namespace tamarindle
