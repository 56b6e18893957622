#pragma once
// What the program asks of the window manager about a window's border, and
// where the window really is on an X11 screen.

#include <QMargins>
#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace pikora {

// Takes the system menu off a window's border: its title bar keeps the title
// but loses the menu and the minimise, maximise and close buttons; the window
// can still be moved and resized.
void removeSystemMenu(QWidget* window);

// Gives the window's task-bar entry the name, while its title bar keeps its
// title; on X11 also the window class, the application's desktop file name.
void nameTaskBarEntry(QWidget* window, const QString& name);

// The client area's top-left corner on screen as the X server has it, or
// nothing off X11. Some window managers report a window's position wrongly
// right after framing it, and Qt believes the report.
std::optional<QPoint> clientPositionOnScreen(const QWidget* window);

// The rest in the X screen's own pixels, which at a device pixel ratio other
// than 1 Qt's coordinates cannot always name (a 5-pixel frame is 2.5 of them
// at ratio 2); each is nothing off X11.
// The client area's size.
std::optional<QSize> clientSizeOnScreen(const QWidget* window);
// The frame the window manager drew around the window, once it has framed it.
std::optional<QMargins> frameExtentsOnScreen(const QWidget* window);
// The whole X screen.
std::optional<QSize> screenSizeOnX11();
// Puts the client area's top-left corner there: directly while the window is
// not mapped, else by asking the window manager (a window that Qt placed by
// its client area).
void moveClientOnScreen(QWidget* window, const QPoint& position);

// When Qt's idea of the window's position differs from the X server's, tells
// Qt the server's, the way a window manager reports a position: a synthetic
// ConfigureNotify. Otherwise everything Qt maps to the screen (accessible
// objects' extents, for one) is off by the error. Returns whether it did.
bool correctReportedPosition(QWidget* window);

} // namespace pikora
