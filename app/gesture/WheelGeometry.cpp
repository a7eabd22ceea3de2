/*
 * Converts points between the wheel's window, its ring of petals and the screen. Hit testing goes
 * through the same layout function that other code can call for the petals' shapes, which keeps
 * the two in agreement.
 */
#include "app/gesture/WheelGeometry.h"

#include <algorithm>

namespace tamarindle::wheelGeometry {

RadialLayout layout(std::size_t petals) {
    return RadialLayout(static_cast<std::int64_t>(petals), innerRadius, outerRadius, gap);
}

std::optional<int> petalAt(QPointF point, std::size_t petals) {
    // The layout's y grows upwards.
    const auto index = layout(petals).petalIndex(point.x() - side / 2, side / 2 - point.y());
    if (!index) return std::nullopt;
    return static_cast<int>(*index);
}

QPointF origin(QPointF point, const std::vector<ScreenArea>& screens, const std::optional<ScreenArea>& fallback) {
    const QPointF centred = point - QPointF(side / 2, side / 2);
    std::optional<ScreenArea> screen = fallback;
    for (const ScreenArea& area : screens)
        if (area.frame.contains(point)) {
            screen = area;
            break;
        }
    if (!screen) return centred;
    const QRectF& visible = screen->available;
    // The left and top limits are applied last, so they win on an area smaller than the wheel.
    // With an area from 0 to 1920, a point at x 1900 centres at 1718 and is pushed back to 1556.
    return QPointF(std::max(std::min(centred.x(), visible.right() - side), visible.left()),
                   std::max(std::min(centred.y(), visible.bottom() - side), visible.top()));
}

}  // namespace tamarindle::wheelGeometry
