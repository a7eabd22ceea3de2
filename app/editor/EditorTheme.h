#pragma once

class QLabel;
class QWidget;

namespace tamarindle::EditorTheme {

// A label in the secondary text colour with a font of that many logical
// pixels: an 11-point font is 15 pixels at 96 dpi and would overflow the
// editor's 14-pixel caption rows.
QLabel* secondaryLabel(int pixelSize, QWidget* parent);

}  // namespace tamarindle::EditorTheme
