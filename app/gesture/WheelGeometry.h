#pragma once

#include <cstddef>
#include <numbers>
#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>

#include "core/RadialLayout.h"

namespace tamarindle::wheelGeometry {

// The wheel's measures in screen points: the window, the disc, the hub and
// the ring of petals, whose layout both the drawing and the hit test use.
inline constexpr double side = 364;
inline constexpr double ringDiameter = 312;
inline constexpr double hubDiameter = 104;
inline constexpr double innerRadius = 60;
inline constexpr double outerRadius = 146;
inline constexpr double gap = std::numbers::pi / 160;

RadialLayout layout(std::size_t petals);

// The petal under a point of the wheel's window (y grows downwards, the
// window's centre is the wheel's), or none.
std::optional<int> petalAt(QPointF point, std::size_t petals);

// A screen's whole area and the part windows may use (without panels and
// docks), in screen coordinates.
struct ScreenArea {
    QRectF frame;
    QRectF available;
};

// The window's top-left corner for a wheel opened at `point`: centred on it,
// pushed inside the available area of the first screen whose frame holds the
// point (else of `fallback`, the primary screen); with no screen at all,
// simply centred.
QPointF origin(QPointF point, const std::vector<ScreenArea>& screens, const std::optional<ScreenArea>& fallback);

}  // namespace tamarindle::wheelGeometry
