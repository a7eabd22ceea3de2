#pragma once

class QWidget;

namespace tamarindle {

// Shows a top-level window that the program brings up by itself (at a job's
// end) without taking the keyboard focus from the window that has it: the
// window is mapped with a user time of 0, which tells the window manager not
// to activate it. A window already visible is left as it is.
void showWithoutActivating(QWidget& window);

}  // namespace tamarindle
