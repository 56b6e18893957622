// Times one start of a program: from just before its fork and exec to the
// X server's MapNotify for its first top-level window, then closes that
// window as the desktop would (WM_DELETE_WINDOW) and reads the process's
// peak resident memory from wait4(), the figure /usr/bin/time -v reports.
//
//   pikora-bench-startup-probe [--settle=MS] [--timeout=MS] -- COMMAND [ARG...]
//
// Prints one line: "map_ms=12.34 maxrss_kb=56789 cpu_ms=45.6 status=0", where
// cpu_ms is the program's whole CPU time (user and system, all threads), from
// exec to its exit after the close.
//
// The probe listens before it forks: SubstructureNotify on the root window
// reports every window created there; each gets StructureNotify at once, so
// its MapNotify comes to us directly, whoever reparents it. A window counts
// when its _NET_WM_PID is the child's and it is not override-redirect. A
// window mapped in the short gap before its selection took effect is caught
// by asking for its map state right after selecting.
//
// --settle waits this long after the map before closing, so the peak memory
// includes the first paint and whatever runs right after start-up.

#include "ChildWindow.h"
#include "Clock.h"
#include "Flags.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using pikora::bench::ignoreErrors;
using pikora::bench::nowMs;

struct Atoms {
    Atom pid, protocols, deleteWindow;
};

void sendDelete(Display* display, Window window, const Atoms& atoms)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atoms.protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(atoms.deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// Waits for the child, at most timeoutMs; then asks it to end, then insists.
// True when it ended by itself.
bool reap(pid_t child, double timeoutMs, int* status, rusage* usage)
{
    const struct {
        int sig;
        double waitMs;
    } phases[] = {{0, timeoutMs}, {SIGTERM, 2000}, {SIGKILL, 1e9}};
    for (const auto& phase : phases) {
        if (phase.sig)
            kill(child, phase.sig);
        const double deadline = nowMs() + phase.waitMs;
        do {
            const pid_t done = wait4(child, status, WNOHANG, usage);
            if (done == child)
                return phase.sig == 0;
            if (done < 0 && errno != EINTR)
                return false;
            usleep(2000);
        } while (nowMs() < deadline);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const ProbeCommandLine line = probeCommandLine(argc, argv, {"settle", "timeout"});
    const double settleMs = line.number("settle", 1000), timeoutMs = line.number("timeout", 10000);
    const int first = line.command;
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--settle=MS] [--timeout=MS] -- COMMAND [ARG...]\n", argv[0]);
        return 2;
    }

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup-probe: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
    const Atoms atoms {XInternAtom(display, "_NET_WM_PID", False), XInternAtom(display, "WM_PROTOCOLS", False),
        XInternAtom(display, "WM_DELETE_WINDOW", False)};
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = nowMs();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        // For the programs that time their own steps (Phases.h).
        setenv("PIKORA_BENCH_EXEC_MS", std::to_string(nowMs()).c_str(), 1);
        execvp(argv[first], argv + first);
        std::perror(argv[first]);
        _exit(127);
    }

    Window mapped = None;
    double mapMs = -1;
    int status = 0;
    rusage usage {};
    bool exited = false;
    const double deadline = start + timeoutMs;
    const auto running = [&] {
        exited = wait4(child, &status, WNOHANG, &usage) == child;
        return !exited;
    };
    XEvent event;
    while (mapped == None && pikora::bench::nextEvent(display, event, deadline, running)) {
        const double at = nowMs();
        mapped = pikora::bench::childWindowMapped(display, event, root, child, atoms.pid);
        if (mapped != None)
            mapMs = at - start;
    }

    if (!exited) {
        if (mapped != None) {
            pikora::bench::drainFor(display, settleMs);
            sendDelete(display, mapped, atoms);
        }
        if (!reap(child, mapped != None ? timeoutMs : 0, &status, &usage))
            status = -1; // had to be killed
    }
    XCloseDisplay(display);

    if (mapped == None) {
        std::fprintf(stderr, "startup-probe: no window of %s was mapped\n", argv[first]);
        return 1;
    }
    const int code = status < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const double cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    std::printf("map_ms=%.2f maxrss_kb=%ld cpu_ms=%.1f status=%d\n", mapMs, usage.ru_maxrss, cpuMs, code);
    return code == 0 ? 0 : 1;
}
