#pragma once
// The few parts of a window description that Designer files cannot say
// directly, given there as dynamic properties and applied after setupUi():
//   "Left", "Top"    on the window: its designed position on screen;
//   "fontPixels"     on any widget: its font's character height in pixels.
// A font family that has substitutes (QFont::substitutes) is replaced by them.
// The window's designed size becomes its base size, from which a window
// manager counts resize steps. Then every control of the window is told it is
// Loaded.

class QWidget;

namespace pikora {

void applyDesign(QWidget* window);

} // namespace pikora
