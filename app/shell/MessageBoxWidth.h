#pragma once

class QMessageBox;

namespace tamarindle {

// The least width of an alert's content: a message box is otherwise only as
// wide as its words wrap to, which leaves a sentence of informative text
// cramped into a narrow column.
inline constexpr int messageBoxWidth = 420;

// Gives the box at least that width; call before it is shown.
void widenMessageBox(QMessageBox& box);

}  // namespace tamarindle
