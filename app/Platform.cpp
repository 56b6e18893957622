#include "app/Platform.h"

#include <QtGlobal>

namespace pikora {

QByteArray choosePlatform(const QByteArray& requested, const QByteArray& display, const QByteArray& waylandDisplay)
{
    if (!requested.isEmpty())
        return {};
    // With Wayland as the second choice, a DISPLAY that names no running
    // server still ends in a window rather than in an abort.
    if (!display.isEmpty())
        return waylandDisplay.isEmpty() ? QByteArrayLiteral("xcb") : QByteArrayLiteral("xcb;wayland");
    if (!waylandDisplay.isEmpty())
        return QByteArrayLiteral("wayland");
    return {};
}

void selectPlatform()
{
    const QByteArray platform
        = choosePlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

} // namespace pikora
