#pragma once

namespace tamarindle {

class WheelDropView;

// The wheel for assistive technologies: the window is a group named "Petal
// wheel" whose description carries the announcement, with one element per
// petal, named by its action's title and selected while lit, and after them
// a label with the notice while there is one. The hub and its caption are
// not shown.
void installWheelAccessibility();

// Tell assistive technologies that the petals (or the notice) or the lit
// petal changed.
void wheelAccessibilityPetalsChanged(WheelDropView& view);
void wheelAccessibilityHighlightChanged(WheelDropView& view);

}  // namespace tamarindle
