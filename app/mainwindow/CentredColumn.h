#pragma once

class QWidget;

namespace tamarindle {

// The widest the sections' columns grow in a wide window.
constexpr int maximumSectionWidth = 760;

// A widget holding `column` as wide as it may be up to `maximumWidth`,
// centred, with what is left split between both sides. Unlike a layout's
// alignment, this keeps the column's height following its width, so wrapped
// text and flowing rows get the height they need.
QWidget* centredColumn(QWidget* column, int maximumWidth);

}  // namespace tamarindle
