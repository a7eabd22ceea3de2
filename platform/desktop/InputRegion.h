#pragma once

#include <optional>

#include <QPainterPath>

class QWindow;

namespace tamarindle {

// Limits where a window takes the pointer to an area in its own coordinates;
// none gives it back its whole rectangle. On X11 other programs' drag sources
// look for their drop target only there too, so a drag over the rest of the
// window goes to the window beneath it. Nothing on other platforms or for a
// window not yet created. Main thread only.
void setInputRegion(QWindow* window, const std::optional<QPainterPath>& area);

// Moves the pointer one pixel and back. A drag's source looks for the window
// under the pointer again only when the pointer moves (or a key changes), so
// a drag held still over a window that has just stopped taking the pointer
// would still drop on it; after the nudge it drops on the window beneath.
// Nothing on other platforms.
void nudgePointer();

}  // namespace tamarindle
