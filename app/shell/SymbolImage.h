#pragma once

#include <string_view>

#include <QColor>
#include <QImage>

namespace tamarindle {

// The symbol of that name (one of the icons in :/icons/, drawn with
// "currentColor") in one colour, filling a square of `side` pixels at the
// given device pixel ratio; a transparent square for a name without an icon.
QImage symbolImage(std::string_view name, qreal side, const QColor& colour, qreal devicePixelRatio = 1);

}  // namespace tamarindle
