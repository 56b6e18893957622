// What a user waits for after clicking Next: from the click's X event to the
// first non-silent sample of the voice reaching the sound server's null sink,
// and to the new scene's pixels reaching the screen.
//
//   pikora-bench-click-probe [--mode=latency|busy] [--clicks=N] [--gap=MS]
//                            [--settle=MS] --story=DIR -- COMMAND [ARG...]
//
// Starts COMMAND, finds its main window as pikora-bench-startup-probe does
// (its _NET_WM_PID), waits --settle (2500 ms: the voice process starts 1.5 s
// after the window) and clicks the Next button (client pixel 260,213) with
// XTest, N times (default 7, the story's rows).
//
// Times are the X server's: the click is the server's time right after it
// handled the button's release (a PropertyNotify on a window of ours, asked
// for in the same request stream, so the server stamps it after the
// release), since the program acts on the release. The picture's time is
// the DamageNotify of the last drawing into the scene area (0,0 304x201)
// within 300 ms of the click: the moment the new scene's last pixels are in
// the frame buffer. The sound is read from "$PIKORA_SINK.monitor" in 1 ms
// fragments; each fragment is stamped on arrival, and the first sample above
// 1 % of full scale is dated from its fragment's stamp less the samples after
// it, then put on the server's clock (CLOCK_MONOTONIC in milliseconds, as X
// servers count; the offset is measured, not assumed).
//
// --mode=latency waits for 600 ms of silence before each click (longer than
// any pause inside a clip of the story), so every sound measured is the new
// clip's, and prints one line per click:
//   click=K sound_ms=S picture_ms=P picture_first_ms=F
// (-1 where nothing came within 2 s / 300 ms).
// --mode=busy clicks every --gap ms (default 600) without waiting, Next seven
// times and then Back (client pixel 44,213), and afterwards compares what
// reached the sink after each Next with its clip (--story=DIR holds them):
// a stretch where the clip is loud and the sink stayed silent is an
// underrun, however brief. Prints, with the time from click to the first
// loud frame (the clip's own lead-in of about 50 ms included):
//   clips=N started=M underruns=U start_median_ms=S start_max_ms=W

#include "ChildWindow.h"
#include "Clock.h"
#include "Flags.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sndfile.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using pikora::bench::ignoreErrors;
using pikora::bench::nowMs;

constexpr int rate = 48000;
constexpr int fragmentFrames = rate / 1000;
constexpr int loud = 328; // 1 % of full scale

// The null sink's monitor, recorded for the whole run.
class Recorder {
public:
    bool open()
    {
        const char* sink = std::getenv("PIKORA_SINK");
        if (!sink) {
            std::fprintf(stderr, "click-probe: no PIKORA_SINK; run it inside tests/session\n");
            return false;
        }
        const std::string monitor = std::string(sink) + ".monitor";
        const pa_sample_spec spec {PA_SAMPLE_S16LE, rate, 2};
        pa_buffer_attr attributes;
        attributes.maxlength = uint32_t(-1);
        attributes.fragsize = fragmentFrames * 4;
        attributes.tlength = attributes.prebuf = attributes.minreq = uint32_t(-1);
        int error = 0;
        m_simple = pa_simple_new(nullptr, "pikora-bench-click-probe", PA_STREAM_RECORD, monitor.c_str(), "monitor",
            &spec, nullptr, &attributes, &error);
        if (!m_simple) {
            std::fprintf(stderr, "click-probe: cannot record %s: %s\n", monitor.c_str(), pa_strerror(error));
            return false;
        }
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void close()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_simple)
            pa_simple_free(m_simple);
        m_simple = nullptr;
    }

    // The loudest of the two channels, frame by frame, and the arrival time
    // of each frame (fragment stamp less the frames after it).
    struct Copy {
        std::vector<short> level;
        std::vector<double> arrivedMs;
    };

    std::size_t frames()
    {
        std::lock_guard lock(m_mutex);
        return m_level.size();
    }

    // The first frame at or after `from` above `loud`, or -1; with its time.
    long firstLoud(std::size_t from, double* atMs)
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = from; i < m_level.size(); ++i) {
            if (m_level[i] > loud) {
                *atMs = frameTime(i);
                return long(i);
            }
        }
        return -1;
    }

    // True when the last `ms` milliseconds recorded were all quiet.
    bool quietFor(double ms)
    {
        std::lock_guard lock(m_mutex);
        const std::size_t span = std::size_t(ms * rate / 1000);
        if (m_level.size() < span)
            return false;
        return std::all_of(m_level.end() - long(span), m_level.end(), [](short v) { return v <= loud / 4; });
    }

    // The first frame that arrived after `ms`.
    std::size_t frameAfter(double ms)
    {
        std::lock_guard lock(m_mutex);
        std::size_t i = m_level.size();
        while (i > 0 && frameTime(i - 1) > ms)
            --i;
        return i;
    }

    Copy copy()
    {
        std::lock_guard lock(m_mutex);
        Copy c;
        c.level = m_level;
        c.arrivedMs.reserve(m_level.size());
        for (std::size_t i = 0; i < m_level.size(); ++i)
            c.arrivedMs.push_back(frameTime(i));
        return c;
    }

private:
    void run()
    {
        std::vector<short> buffer(fragmentFrames * 2);
        while (!m_stop) {
            int error = 0;
            if (pa_simple_read(m_simple, buffer.data(), buffer.size() * sizeof(short), &error) < 0) {
                std::fprintf(stderr, "click-probe: recording failed: %s\n", pa_strerror(error));
                return;
            }
            const double at = nowMs();
            std::lock_guard lock(m_mutex);
            for (int i = 0; i < fragmentFrames; ++i) {
                const int most = std::max(std::abs(int(buffer[2 * i])), std::abs(int(buffer[2 * i + 1])));
                m_level.push_back(short(std::min(most, 32767)));
            }
            m_fragmentArrivedMs.push_back(at);
        }
    }

    double frameTime(std::size_t i) const
    {
        const std::size_t fragment = i / fragmentFrames;
        const std::size_t after = fragmentFrames - 1 - i % fragmentFrames;
        return m_fragmentArrivedMs[fragment] - double(after) * 1000.0 / rate;
    }

    pa_simple* m_simple = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop {false};
    std::mutex m_mutex;
    std::vector<short> m_level;
    std::vector<double> m_fragmentArrivedMs;
};

struct X {
    Display* display = nullptr;
    Window root = None;
    Window clock = None; // ours, for the server's time
    Atom pid = None, protocols = None, deleteWindow = None, stamp = None;
    int damageEvent = 0, damageError = 0;
};

// The server's time now: a property change on our own window, and its
// PropertyNotify's stamp. Other events that come meanwhile are handed to
// `other`.
template <typename Other> Time serverTime(X& x, Other&& other)
{
    const unsigned char byte = 0;
    XChangeProperty(x.display, x.clock, x.stamp, XA_INTEGER, 8, PropModeReplace, &byte, 1);
    XFlush(x.display);
    for (;;) {
        XEvent event;
        XNextEvent(x.display, &event);
        if (event.type == PropertyNotify && event.xproperty.window == x.clock)
            return event.xproperty.time;
        other(event);
    }
}

// For waits that only drain the queue.
void ignoreEvent(const XEvent&)
{
}

// Server milliseconds less CLOCK_MONOTONIC milliseconds, from the round trip
// with the least spread.
double clockOffset(X& x)
{
    double best = 1e9, offset = 0;
    for (int i = 0; i < 20; ++i) {
        const double before = nowMs();
        const Time at = serverTime(x, ignoreEvent);
        const double after = nowMs();
        if (after - before < best) {
            best = after - before;
            // X counts whole milliseconds: its stamp is the time truncated.
            offset = double(at) + 0.5 - (before + after) / 2;
        }
    }
    return offset;
}

// One clip's loudness in 1 ms steps from its first loud sample.
std::vector<int> clipEnvelope(const std::string& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "click-probe: cannot read %s\n", path.c_str());
        std::exit(2);
    }
    std::vector<short> samples(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    std::vector<int> level(std::size_t(info.frames));
    for (std::size_t i = 0; i < level.size(); ++i)
        for (int c = 0; c < info.channels; ++c)
            level[i] = std::max(level[i], std::abs(int(samples[i * std::size_t(info.channels) + std::size_t(c)])));
    const auto first = std::find_if(level.begin(), level.end(), [](int v) { return v > loud; });
    std::vector<int> envelope;
    for (double ms = 0;; ++ms) {
        const std::size_t from = std::size_t(first - level.begin()) + std::size_t(ms * info.samplerate / 1000);
        const std::size_t to = std::min(level.size(), from + std::size_t(std::ceil(info.samplerate / 1000.0)));
        if (from >= to)
            break;
        envelope.push_back(*std::max_element(level.begin() + long(from), level.begin() + long(to)));
    }
    return envelope;
}

} // namespace

int main(int argc, char** argv)
{
    const ProbeCommandLine line = probeCommandLine(argc, argv, {"mode", "clicks", "gap", "settle", "story"});
    const std::string mode = line.text("mode", "latency"), story = line.text("story", "");
    const int clicks = int(line.number("clicks", 7));
    const double gapMs = line.number("gap", 600), settleMs = line.number("settle", 2500);
    const int first = line.command;
    if (first >= argc || (mode != "latency" && mode != "busy") || (mode == "busy" && story.empty())) {
        std::fprintf(stderr,
            "usage: %s [--mode=latency|busy] [--clicks=N] [--gap=MS] [--settle=MS] --story=DIR -- COMMAND...\n",
            argv[0]);
        return 2;
    }

    X x;
    x.display = XOpenDisplay(nullptr);
    if (!x.display) {
        std::fprintf(stderr, "click-probe: cannot open the display\n");
        return 2;
    }
    int major = 0, minor = 0, base = 0, error = 0;
    if (!XDamageQueryExtension(x.display, &x.damageEvent, &x.damageError)
        || !XTestQueryExtension(x.display, &base, &error, &major, &minor)) {
        std::fprintf(stderr, "click-probe: the X server has no DAMAGE or XTEST extension\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    x.root = DefaultRootWindow(x.display);
    x.pid = XInternAtom(x.display, "_NET_WM_PID", False);
    x.protocols = XInternAtom(x.display, "WM_PROTOCOLS", False);
    x.deleteWindow = XInternAtom(x.display, "WM_DELETE_WINDOW", False);
    x.stamp = XInternAtom(x.display, "PIKORA_BENCH_STAMP", False);
    XSetWindowAttributes unmapped {};
    unmapped.override_redirect = True;
    unmapped.event_mask = PropertyChangeMask;
    x.clock = XCreateWindow(x.display, x.root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
        CWOverrideRedirect | CWEventMask, &unmapped);
    XSelectInput(x.display, x.root, SubstructureNotifyMask);
    XSync(x.display, False);

    Recorder recorder;
    if (!recorder.open())
        return 2;

    const pid_t child = fork();
    if (child == 0) {
        close(ConnectionNumber(x.display));
        execvp(argv[first], argv + first);
        std::perror(argv[first]);
        _exit(127);
    }

    // The child's main window.
    Window window = None;
    const double deadline = nowMs() + 10000;
    XEvent event;
    while (window == None && pikora::bench::nextEvent(x.display, event, deadline))
        window = pikora::bench::childWindowMapped(x.display, event, x.root, child, x.pid);
    if (window == None) {
        std::fprintf(stderr, "click-probe: no window of %s was mapped\n", argv[first]);
        kill(child, SIGKILL);
        return 1;
    }
    const Damage damage = XDamageCreate(x.display, window, XDamageReportRawRectangles);
    XSync(x.display, False);

    const auto drain = ignoreEvent;
    // Lets the window settle (and the voice process start) while keeping the
    // event queue short.
    const auto idle = [&](double ms) { pikora::bench::drainFor(x.display, ms); };
    idle(settleMs);
    const double offset = clockOffset(x);

    const auto click = [&](int clientX, int clientY) {
        int rootX = 0, rootY = 0;
        Window ignored;
        XTranslateCoordinates(x.display, window, x.root, clientX, clientY, &rootX, &rootY, &ignored);
        XTestFakeMotionEvent(x.display, -1, rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(x.display, 1, True, CurrentTime);
        XTestFakeButtonEvent(x.display, 1, False, CurrentTime);
    };

    struct Click {
        Time at;
        bool next;
    };
    std::vector<Click> done;
    int status = 0;
    if (mode == "latency") {
        for (int k = 1; k <= clicks; ++k) {
            const double quietBy = nowMs() + 6000;
            while (!recorder.quietFor(600) && nowMs() < quietBy)
                idle(10);
            idle(50);
            click(260, 213);
            const Time at = serverTime(x, drain);
            const double atMs = double(at) - offset;
            // Sound: the first loud frame that arrived after the click.
            const std::size_t from = recorder.frameAfter(atMs - 5);
            double soundMs = -1, heardAt = 0;
            const double soundBy = nowMs() + 2000;
            while (nowMs() < soundBy) {
                if (recorder.firstLoud(from, &heardAt) >= 0) {
                    soundMs = heardAt + offset - double(at);
                    break;
                }
                usleep(1000);
            }
            // Picture: drawing into the scene area within 300 ms (what came
            // while the sound was awaited is queued already).
            double firstMs = -1, lastMs = -1;
            const double pictureBy = double(at) + 300 - offset;
            while (pikora::bench::nextEvent(x.display, event, pictureBy)) {
                if (event.type != x.damageEvent + XDamageNotify)
                    continue;
                const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
                if (notify.drawable != window || notify.timestamp < at || notify.timestamp > at + 300)
                    continue;
                const XRectangle& r = notify.area;
                if (r.x < 304 && r.y < 201 && r.x + r.width > 0 && r.y + r.height > 0) {
                    const double ms = double(notify.timestamp - at);
                    if (firstMs < 0)
                        firstMs = ms;
                    lastMs = ms;
                }
            }
            XDamageSubtract(x.display, damage, None, None);
            std::printf("click=%d sound_ms=%.2f picture_ms=%.0f picture_first_ms=%.0f\n", k, soundMs, lastMs, firstMs);
            std::fflush(stdout);
        }
    } else {
        for (int k = 0; k < clicks; ++k) {
            const bool next = k % 8 != 7;
            click(next ? 260 : 44, 213);
            done.push_back({serverTime(x, drain), next});
            idle(gapMs);
        }
        idle(1000);
    }

    XDamageDestroy(x.display, damage);
    // Closed as the desktop closes it.
    XEvent close {};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = x.protocols;
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(x.deleteWindow);
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.display, window, False, NoEventMask, &close);
    XFlush(x.display);
    // A goodbye box may come first (the program's Exit shows one; closing the
    // window does not): give it a while, then insist.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            break;
        if (i == 499) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        usleep(10000);
    }
    recorder.close();

    if (mode == "busy") {
        const char* names[] = {"start", "he", "hanashi", "himei1", "himei2", "eat1", "end"};
        std::vector<std::vector<int>> envelopes;
        for (const char* name : names)
            envelopes.push_back(clipEnvelope(story + "/" + name + ".wav"));
        const Recorder::Copy heard = recorder.copy();
        const auto frameAt = [&](double ms) {
            return std::size_t(
                std::lower_bound(heard.arrivedMs.begin(), heard.arrivedMs.end(), ms) - heard.arrivedMs.begin());
        };
        int clipsStarted = 0, nextClicks = 0, underruns = 0, row = 0;
        std::vector<double> startMs; // click to the first loud frame
        for (std::size_t i = 0; i < done.size(); ++i) {
            if (!done[i].next) {
                row = 0;
                continue;
            }
            ++nextClicks;
            const std::size_t clip = std::size_t(row);
            const std::vector<int>& envelope = envelopes[clip];
            row = std::min(row + 1, 6);
            const double clickMs = double(done[i].at) - offset;
            const double untilMs = i + 1 < done.size() ? double(done[i + 1].at) - offset : heard.arrivedMs.back();
            // The first millisecond from `ms` on, up to `limit`, in which the
            // clip is loud and the sink stayed silent within 2 ms either side
            // of it (room for the alignment of the two), or -1: a gap in the
            // stream, however brief.
            const auto firstGap = [&](std::size_t onset, std::size_t ms, std::size_t limit) -> long {
                for (; ms < std::min(limit, envelope.size()); ++ms) {
                    if (envelope[ms] <= 4 * loud)
                        continue;
                    const std::size_t from = onset + (ms - 2) * fragmentFrames;
                    const std::size_t to = std::min(heard.level.size(), onset + (ms + 3) * fragmentFrames);
                    if (from >= to
                        || *std::max_element(heard.level.begin() + long(from), heard.level.begin() + long(to))
                            <= loud / 4)
                        return long(ms);
                }
                return -1;
            };
            // The clip before may sound on until the stop has reached the
            // server, and has quiet stretches of its own; every clip opens
            // with some 50 ms of quiet. So the onset is a loud frame after
            // 20 ms of quiet whose next 60 ms follow the new clip.
            const std::size_t end = frameAt(untilMs);
            std::size_t onset = frameAt(clickMs - 5);
            bool found = false;
            while (!found && onset < end) {
                for (std::size_t quiet = 0; onset < end && quiet < 20 * std::size_t(fragmentFrames); ++onset)
                    quiet = heard.level[onset] <= loud ? quiet + 1 : 0;
                while (onset < end && heard.level[onset] <= loud)
                    ++onset;
                const std::size_t heardMs = onset < end ? (end - onset) / std::size_t(fragmentFrames) : 0;
                found = onset < end && firstGap(onset, 2, std::min<std::size_t>(60, heardMs)) < 0;
            }
            if (!found) {
                std::fprintf(
                    stderr, "click-probe: click %zu (%s): not heard before the next click\n", i + 1, names[clip]);
                continue;
            }
            ++clipsStarted;
            startMs.push_back(heard.arrivedMs[onset] - clickMs);
            const std::size_t heardMs = (end - onset) / std::size_t(fragmentFrames);
            const long gap = firstGap(onset, 60, heardMs > 3 ? heardMs - 3 : 0);
            if (gap >= 0) {
                ++underruns;
                std::fprintf(stderr, "click-probe: click %zu (%s): silence at the sink %ld ms into the clip\n", i + 1,
                    names[clip], gap);
            }
        }
        std::sort(startMs.begin(), startMs.end());
        const double medianStart = startMs.empty() ? -1 : startMs[startMs.size() / 2];
        const double worstStart = startMs.empty() ? -1 : startMs.back();
        std::printf("clips=%d started=%d underruns=%d start_median_ms=%.0f start_max_ms=%.0f\n", nextClicks,
            clipsStarted, underruns, medianStart, worstStart);
        status = clipsStarted == nextClicks && underruns == 0 ? 0 : 1;
    }
    XCloseDisplay(x.display);
    return status;
}
