// Asks a window whether its program answers, as a window manager does to
// tell a frozen window: the window manager's ping (_NET_WM_PING), which Qt
// answers from its event loop, sent every few milliseconds.
//
//   pikora-wm-ping WINDOW [INTERVAL_MS]     (default 20 ms)
//
// Prints one line per answer, "SENT ANSWERED", both in seconds on
// CLOCK_MONOTONIC (Python's time.monotonic()), and runs until its standard
// input closes; then prints "unanswered SENT" for the oldest ping still
// waiting, if any, and "sent COUNT", and ends. A frozen event loop shows as answers that come
// as late as it was frozen.

#include <xcb/xcb.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include <poll.h>
#include <unistd.h>

namespace {

double now()
{
    timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: pikora-wm-ping WINDOW [INTERVAL_MS]\n");
        return 2;
    }
    const xcb_window_t window = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    const int interval = argc > 2 ? std::atoi(argv[2]) : 20;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "pikora-wm-ping: cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(connection, "_NET_WM_PING");

    // The answer goes to the root window, to those who redirect its
    // children's changes (the window manager) and to those who listen there
    // for its own (Qt) or its children's (others) changes: us.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    std::map<uint32_t, double> waiting; // sent pings by number
    uint32_t number = 0;
    double nextPing = now();
    bool inputOpen = true;
    while (inputOpen && !xcb_connection_has_error(connection)) {
        if (now() >= nextPing) {
            xcb_client_message_event_t message = {};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = protocols;
            message.data.data32[0] = ping;
            // The timestamp field carries the ping's number: the answer is a
            // copy of the message.
            message.data.data32[1] = ++number;
            message.data.data32[2] = window;
            // No event mask: to the client that made the window.
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
            xcb_flush(connection);
            waiting[number] = now();
            nextPing += interval / 1000.0;
            if (nextPing < now())
                nextPing = now() + interval / 1000.0;
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (answer->window == root && answer->type == protocols && answer->data.data32[0] == ping
                    && answer->data.data32[2] == window) {
                    const auto sent = waiting.find(answer->data.data32[1]);
                    if (sent != waiting.end()) {
                        std::printf("%.6f %.6f\n", sent->second, now());
                        waiting.erase(sent);
                    }
                }
            }
            std::free(event);
        }
        std::fflush(stdout);
        pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int timeout = std::max(0, int((nextPing - now()) * 1000) + 1);
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                inputOpen = false;
        }
    }
    if (!waiting.empty())
        std::printf("unanswered %.6f\n", waiting.begin()->second);
    std::printf("sent %u\n", number);
    std::fflush(stdout);
    xcb_disconnect(connection);
    return 0;
}
