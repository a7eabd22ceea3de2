#pragma once

#include <cstdint>

#include <QColor>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRectF>

#include "core/RadialLayout.h"

namespace tamarindle {

// The shape of one petal of a petal wheel, from the same RadialLayout that
// hit tests the wheel, so what is drawn is what is hit: the ring between the
// inner and outer radius over the petal's angles, each arc drawn as 28
// straight segments. Petal 0 is centred straight up and the petals follow
// clockwise (y grows downwards in the rectangle).
class PetalSector {
public:
    PetalSector(RadialLayout layout, std::int64_t index) : layout_(layout), index_(index) {}

    const RadialLayout& layout() const { return layout_; }
    std::int64_t index() const { return index_; }

    // The outline centred in the rectangle; empty for a petal the layout does
    // not have.
    QPainterPath path(const QRectF& rect) const;

private:
    RadialLayout layout_;
    std::int64_t index_;
};

// The gentle gradient made from one colour that the petals of the logo and
// of the wheel are filled with: a little lighter at the top of the
// rectangle, the colour itself at the bottom.
QLinearGradient oneColourGradient(const QColor& colour, const QRectF& rect);

}  // namespace tamarindle
