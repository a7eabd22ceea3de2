#pragma once

#include <QPainterPath>
#include <QRectF>

namespace tamarindle {

// The outline of one petal of the logo in a rectangle: its root at the
// rectangle's centre, its tip straight up, its outer edge swinging out to the
// right. Drawn on a circle of 340 design units around the centre that reaches
// the middle of the nearer edge; the tip is at 330 units. Non-zero winding.
QPainterPath petalShape(const QRectF& rect);

}  // namespace tamarindle
