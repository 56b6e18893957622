#pragma once
// Telling a started program's top-level windows from the others on the X
// server, for the probes that start a program and wait for its window.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sys/types.h>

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

} // namespace pikora::bench
