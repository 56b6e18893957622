#pragma once

#include <QByteArray>

namespace pikora {

// The Qt platform plug-in to ask for, given QT_QPA_PLATFORM, DISPLAY and
// WAYLAND_DISPLAY as found at start-up; empty leaves Qt's own choice.
//
// A reachable X server comes first, Xwayland included: under X11 the program
// places its windows and asks for its title bars itself, where a Wayland
// compositor decides both. Without one, a Wayland compositor is asked for
// by name, since Qt looks for X first unless the session type says Wayland.
// A choice the user made in QT_QPA_PLATFORM always stands.
QByteArray choosePlatform(const QByteArray& requested, const QByteArray& display, const QByteArray& waylandDisplay);

// Applies choosePlatform() to this process's environment; call it before the
// application object is made.
void selectPlatform();

} // namespace pikora
