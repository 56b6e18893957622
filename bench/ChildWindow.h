#pragma once
// Telling a started program's top-level windows from the others on the X
// server, and waiting on the X connection, for the probes that start a
// program and wait for its window.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include "Clock.h"

namespace pikora::bench {

// Windows come and go while we look at them; a BadWindow is no error here.
inline int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The window's _NET_WM_PID, or -1.
inline long windowPid(Display* display, Window window, Atom pidAtom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data) {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

// A window of the child's that the window manager frames: its _NET_WM_PID
// is the child's and it is not override-redirect (menus, tooltips).
inline bool isChildWindow(Display* display, Window window, pid_t child, Atom pidAtom)
{
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.override_redirect)
        return false;
    return windowPid(display, window, pidAtom) == child;
}

// The child's top-level window if this event shows it mapped, else None:
// its MapNotify, or the CreateNotify of one already mapped (created before
// we asked for its StructureNotify). Windows created under root are watched
// from here on.
inline Window childWindowMapped(Display* display, const XEvent& event, Window root, pid_t child, Atom pidAtom)
{
    if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
        const Window window = event.xcreatewindow.window;
        XSelectInput(display, window, StructureNotifyMask);
        XWindowAttributes attributes {};
        if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state != IsUnmapped
            && isChildWindow(display, window, child, pidAtom))
            return window;
    } else if (event.type == MapNotify && event.xmap.event == event.xmap.window
        && isChildWindow(display, event.xmap.window, child, pidAtom)) {
        return event.xmap.window;
    }
    return None;
}

// The next event, waiting for it until untilMs (nowMs()); false if none came.
// between() runs every few milliseconds while waiting, and ends the wait
// early by returning false.
template <typename Between> bool nextEvent(Display* display, XEvent& event, double untilMs, Between between)
{
    while (!XPending(display)) {
        if (nowMs() >= untilMs || !between())
            return false;
        pollfd fd {ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 5);
    }
    XNextEvent(display, &event);
    return true;
}

inline bool nextEvent(Display* display, XEvent& event, double untilMs)
{
    return nextEvent(display, event, untilMs, [] { return true; });
}

// Lets ms pass while keeping the event queue short (events are dropped).
inline void drainFor(Display* display, double ms)
{
    const double until = nowMs() + ms;
    while (nowMs() < until) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
        usleep(2000);
    }
}

} // namespace pikora::bench
