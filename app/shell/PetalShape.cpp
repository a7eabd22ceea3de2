/*
 * Traces the logo's petal with three Bézier curves that start and end at the rectangle's centre.
 */
#include "app/shell/PetalShape.h"

#include <algorithm>

namespace tamarindle {

QPainterPath petalShape(const QRectF& rect) {
    const QPointF centre = rect.center();
    // A 680 by 680 rectangle gives a unit of 1; at 68 by 68 the tip is 33 above the centre.
    const qreal unit = std::min(rect.width(), rect.height()) * 0.5 / 340;
    const auto at = [&](qreal dx, qreal dy) { return centre + QPointF(dx * unit, dy * unit); };

    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(at(0, 0));
    path.cubicTo(at(40, -120), at(30, -260), at(0, -330));
    path.cubicTo(at(150, -300), at(230, -170), at(190, -60));
    path.cubicTo(at(160, 10), at(60, 30), at(0, 0));
    path.closeSubpath();
    return path;
}

}  // namespace tamarindle
