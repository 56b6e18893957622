#include "components/BorderIcons.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace pikora {

namespace {

xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The atoms asked for here, all at once on the first call: one wait for the
// X server instead of one for each, as the main window first shows.
enum Atom {
    MotifWmHints,
    Utf8String,
    NetWmIconName,
    NetFrameExtents,
    AtomCount
};

xcb_atom_t internAtom(xcb_connection_t* connection, Atom which)
{
    static const char* const names[AtomCount]
        = {"_MOTIF_WM_HINTS", "UTF8_STRING", "_NET_WM_ICON_NAME", "_NET_FRAME_EXTENTS"};
    // An atom lasts as long as the X server; one connection is asked once.
    static xcb_connection_t* askedOf = nullptr;
    static xcb_atom_t atoms[AtomCount] = {};
    if (askedOf != connection) {
        xcb_intern_atom_cookie_t cookies[AtomCount];
        for (int i = 0; i < AtomCount; ++i)
            cookies[i] = xcb_intern_atom(connection, 0, std::strlen(names[i]), names[i]);
        for (int i = 0; i < AtomCount; ++i) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
            atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
        }
        askedOf = connection;
    }
    return atoms[which];
}

// Qt asks an X11 window manager only to withhold the close, minimise and
// maximise functions for such a window; some managers then still draw a
// window-menu button. The Motif hints can say "title and border only", which
// they honour, so the hints are rewritten whenever Qt has made the window.
void requestTitleOnlyDecorations(QWidget* window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    const xcb_atom_t atom = internAtom(connection, MotifWmHints);
    if (atom == XCB_ATOM_NONE)
        return;
    enum : std::uint32_t {
        HintsFunctions = 1u << 0,
        HintsDecorations = 1u << 1,
        FuncResize = 1u << 1,
        FuncMove = 1u << 2,
        DecorBorder = 1u << 1,
        DecorResizeHandle = 1u << 2,
        DecorTitle = 1u << 3,
    };
    const std::uint32_t hints[5] = {
        HintsFunctions | HintsDecorations, FuncResize | FuncMove, DecorBorder | DecorResizeHandle | DecorTitle, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom, atom, 32, 5, hints);
    xcb_flush(connection);
}

// What a task bar shows for a window is its icon name, or its title when it has
// none. Qt writes only _NET_WM_ICON_NAME, from the widget's icon text, when it
// makes the native window; the ICCCM name that older task bars read, and the
// class that ties the window to its desktop entry, are written here each time
// the window is shown.
void writeTaskBarEntry(QWidget* window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window->internalWinId())
        return;
    const xcb_window_t id = xcb_window_t(window->internalWinId());
    const QString name = window->windowIconText();
    const QByteArray utf8 = name.toUtf8();
    const xcb_atom_t utf8String = internAtom(connection, Utf8String);
    const xcb_atom_t netIconName = internAtom(connection, NetWmIconName);
    if (utf8String != XCB_ATOM_NONE && netIconName != XCB_ATOM_NONE)
        xcb_change_property(
            connection, XCB_PROP_MODE_REPLACE, id, netIconName, utf8String, 8, utf8.size(), utf8.constData());
    // A STRING is Latin-1; a name beyond it is left to _NET_WM_ICON_NAME.
    if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x100; })) {
        const QByteArray latin1 = name.toLatin1();
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_ICON_NAME, XCB_ATOM_STRING, 8,
            latin1.size(), latin1.constData());
    }
    // Instance and class, each ended by a NUL: the desktop entry's name, which
    // is also its StartupWMClass.
    const QByteArray desktopName = QGuiApplication::desktopFileName().toLatin1();
    if (!desktopName.isEmpty()) {
        const QByteArray wmClass = desktopName + '\0' + desktopName + '\0';
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
            wmClass.size(), wmClass.constData());
    }
    xcb_flush(connection);
}

// Runs its action on the window each time it is shown: Qt has then created
// the native window and written its own hints, and the window manager has
// not yet seen it mapped.
class OnShow : public QObject {
public:
    OnShow(QWidget* window, void (*action)(QWidget*)) : QObject(window), m_action(action)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            m_action(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void (*m_action)(QWidget*);
};

} // namespace

std::optional<QPoint> clientPositionOnScreen(const QWidget* window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window->internalWinId())
        return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(connection,
        xcb_translate_coordinates(connection, xcb_window_t(window->internalWinId()), screen->root, 0, 0), nullptr);
    if (!reply)
        return std::nullopt;
    const QPoint position(reply->dst_x, reply->dst_y);
    std::free(reply);
    return position;
}

std::optional<QSize> clientSizeOnScreen(const QWidget* window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window->internalWinId())
        return std::nullopt;
    const xcb_window_t id = xcb_window_t(window->internalWinId());
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (!reply)
        return std::nullopt;
    const QSize size(reply->width, reply->height);
    std::free(reply);
    return size;
}

std::optional<QMargins> frameExtentsOnScreen(const QWidget* window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window || !window->internalWinId())
        return std::nullopt;
    const xcb_atom_t atom = internAtom(connection, NetFrameExtents);
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, xcb_window_t(window->internalWinId()), atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    std::optional<QMargins> extents;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        const auto* value = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // left, right, top, bottom
        extents = QMargins(int(value[0]), int(value[2]), int(value[1]), int(value[3]));
    }
    std::free(reply);
    return extents;
}

std::optional<QSize> screenSizeOnX11()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return QSize(screen->width_in_pixels, screen->height_in_pixels);
}

void moveClientOnScreen(QWidget* window, const QPoint& position)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window->internalWinId())
        return;
    const std::uint32_t values[2] = {std::uint32_t(position.x()), std::uint32_t(position.y())};
    xcb_configure_window(
        connection, xcb_window_t(window->internalWinId()), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(connection);
}

void nameTaskBarEntry(QWidget* window, const QString& name)
{
    window->setWindowIconText(name);
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        new OnShow(window, writeTaskBarEntry);
}

bool correctReportedPosition(QWidget* window)
{
    xcb_connection_t* connection = x11Connection();
    const std::optional<QPoint> truth = clientPositionOnScreen(window);
    if (!connection || !truth)
        return false;
    // The server counts device pixels; Qt's geometry is in its own units.
    const qreal ratio = window->devicePixelRatioF();
    const QPoint believed = (QPointF(window->geometry().topLeft()) * ratio).toPoint();
    if (believed == *truth)
        return false;
    xcb_configure_notify_event_t event {};
    event.response_type = XCB_CONFIGURE_NOTIFY;
    event.event = xcb_window_t(window->internalWinId());
    event.window = event.event;
    event.above_sibling = XCB_NONE;
    event.x = std::int16_t(truth->x());
    event.y = std::int16_t(truth->y());
    event.width = std::uint16_t(qRound(window->width() * ratio));
    event.height = std::uint16_t(qRound(window->height() * ratio));
    xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
    return true;
}

void removeSystemMenu(QWidget* window)
{
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        new OnShow(window, requestTitleOnlyDecorations);
}

} // namespace pikora
