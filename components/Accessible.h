#pragma once
// What a screen reader learns of the program's own components through Qt's
// accessibility interfaces: the button panels are push buttons and the
// clickable labels links, both with a press action that runs their click
// handler; other labels are static text, pictures are images described by
// what they hold, the main window is a frame and the dialogs are dialogs.

namespace pikora {

// Installs the interfaces; call once, before the first window is created.
void installAccessibility();

} // namespace pikora
