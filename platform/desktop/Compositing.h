#pragma once

namespace tamarindle {

// Whether translucent windows are blended with what lies beneath them: on
// X11, while a compositing manager owns _NET_WM_CM_S<screen>; assumed on every
// other Qt platform.
bool windowsAreComposited();

}  // namespace tamarindle
