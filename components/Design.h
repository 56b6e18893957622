#pragma once
// The few parts of a window description that Designer files cannot say
// directly, given there as dynamic properties and applied after setupUi():
//   "Left", "Top"    on the window: its designed position on screen;
//   "fontPixels"     on any widget: its font's character height in pixels.
// The window's designed size becomes its base size, from which a window
// manager counts resize steps. Then every control of the window is told it is
// Loaded.

class QWidget;

namespace pikora {

void applyDesign(QWidget* window);

// Replaces each font family set in the window that has substitutes
// (QFont::substitutes) by those substitutes, so that Qt asks for them
// directly: it matches a family that is not installed only after sorting
// every installed font, once per family and script.
void askForStandIns(QWidget* window);

} // namespace pikora
