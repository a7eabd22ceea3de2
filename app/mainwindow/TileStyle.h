#pragma once

#include <QColor>
#include <QPalette>

namespace tamarindle {

// The colours of the window's tinted surfaces: tiles, the drop zone, key
// caps and cards. The accent is the palette's Highlight (Qt 6.4 has no
// accent role).

// The faint "quaternary" tint of the text colour that every surface at rest
// is filled with, at the given opacity.
QColor quaternary(const QPalette& palette, qreal opacity);
// The accent at the given opacity.
QColor accent(const QPalette& palette, qreal opacity);

// A tile's fill: the accent at 0.22 while pressed, else at 0.1 while the
// pointer is over it, else the quaternary tint at 0.55.
QColor tileFill(const QPalette& palette, bool pressed, bool hovering);
// A tile's one-point border: the accent at 0.5 while the pointer is over it,
// else none (transparent).
QColor tileBorder(const QPalette& palette, bool hovering);

// The colour `fraction` of the way from `from` to `to`, channel by channel.
QColor blend(const QColor& from, const QColor& to, qreal fraction);

}  // namespace tamarindle
