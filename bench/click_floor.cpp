// The floor for a click's sound and picture: a bare Xlib window of the main
// window's size that, on each click (the button's release, as the program
// acts on it), plays the story's next voice clip and draws a new scene.
//
//   pikora-bench-click-floor STORY_DIR
//
// The sound goes to the default PulseAudio server the program's own voice
// process would use, with the least the server does between a write and the
// sink: the connection to the server is made at start (as the program's
// voice process is started before the first voice), and on the click a
// playback stream asks for the lowest latency the server grants
// (PA_STREAM_ADJUST_LATENCY with a 1 ms target) and is given the whole clip
// in one write as soon as it is ready. The clips are read into memory at
// start, in their own format, which the server converts as it does the
// program's. The picture is one XPutImage of a prepared 304 x 201 image.
// The clips follow the story's order: start, he, hanashi, himei1, himei2,
// eat1, end, then again.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <pulse/pulseaudio.h>
#include <sndfile.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Clip {
    pa_sample_spec spec {};
    std::vector<short> samples;
};

Clip readClip(const std::string& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "click-floor: cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
        std::exit(2);
    }
    Clip clip;
    clip.spec.format = PA_SAMPLE_S16LE;
    clip.spec.rate = uint32_t(info.samplerate);
    clip.spec.channels = uint8_t(info.channels);
    clip.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_short(file, clip.samples.data(), info.frames);
    sf_close(file);
    return clip;
}

struct Sound {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    const Clip* pending = nullptr; // written once the stream is ready
};

void onContextState(pa_context* context, void* data)
{
    auto* sound = static_cast<Sound*>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        pa_threaded_mainloop_signal(sound->loop, 0);
        break;
    default:
        break;
    }
}

void onStreamState(pa_stream* stream, void* data)
{
    auto* sound = static_cast<Sound*>(data);
    if (pa_stream_get_state(stream) == PA_STREAM_READY && sound->pending && stream == sound->stream) {
        const Clip* clip = sound->pending;
        sound->pending = nullptr;
        pa_stream_write(
            stream, clip->samples.data(), clip->samples.size() * sizeof(short), nullptr, 0, PA_SEEK_RELATIVE);
    }
}

void play(Sound& sound, const Clip& clip)
{
    pa_threaded_mainloop_lock(sound.loop);
    if (sound.stream) {
        pa_stream_set_state_callback(sound.stream, nullptr, nullptr);
        pa_stream_disconnect(sound.stream);
        pa_stream_unref(sound.stream);
    }
    sound.stream = pa_stream_new(sound.context, "floor", &clip.spec, nullptr);
    sound.pending = &clip;
    pa_stream_set_state_callback(sound.stream, onStreamState, &sound);
    pa_buffer_attr attributes;
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(pa_usec_to_bytes(1000, &clip.spec));
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = uint32_t(-1);
    pa_stream_connect_playback(sound.stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
    pa_threaded_mainloop_unlock(sound.loop);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s STORY_DIR\n", argv[0]);
        return 2;
    }
    std::vector<Clip> clips;
    for (const char* name : {"start", "he", "hanashi", "himei1", "himei2", "eat1", "end"})
        clips.push_back(readClip(std::string(argv[1]) + "/" + name + ".wav"));

    Sound sound;
    sound.loop = pa_threaded_mainloop_new();
    sound.context = pa_context_new(pa_threaded_mainloop_get_api(sound.loop), "pikora-bench-click-floor");
    pa_context_set_state_callback(sound.context, onContextState, &sound);
    pa_threaded_mainloop_lock(sound.loop);
    pa_threaded_mainloop_start(sound.loop);
    pa_context_connect(sound.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(sound.context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            std::fprintf(stderr, "click-floor: no sound server\n");
            return 2;
        }
        pa_threaded_mainloop_wait(sound.loop);
    }
    pa_threaded_mainloop_unlock(sound.loop);

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "click-floor: cannot open the display\n");
        return 2;
    }
    const int screen = DefaultScreen(display);
    const int width = 304, height = 226, sceneHeight = 201;
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 232, 112, width, height, 0,
        BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, "floor");
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window, ExposureMask | ButtonPressMask | ButtonReleaseMask);
    const GC gc = XCreateGC(display, window, 0, nullptr);

    // Two scenes, alternated: each click puts the other one on the screen.
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    XImage* scenes[2];
    for (int i = 0; i < 2; ++i) {
        auto* pixels = static_cast<char*>(std::malloc(std::size_t(width) * sceneHeight * 4));
        scenes[i] = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, pixels, width, sceneHeight, 32, 0);
        for (int y = 0; y < sceneHeight; ++y)
            for (int x = 0; x < width; ++x)
                XPutPixel(scenes[i], x, y, i ? (x * 0x010203u + y * 0x030201u) & 0xffffff : 0x204080u + y);
    }
    XMapWindow(display, window);
    XFlush(display);

    std::size_t next = 0;
    int shown = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose && event.xexpose.count == 0) {
            XPutImage(display, window, gc, scenes[shown], 0, 0, 0, 0, width, sceneHeight);
        } else if (event.type == ButtonRelease && event.xbutton.button == Button1) {
            play(sound, clips[next]);
            next = (next + 1) % clips.size();
            shown = 1 - shown;
            XPutImage(display, window, gc, scenes[shown], 0, 0, 0, 0, width, sceneHeight);
            XFlush(display);
        } else if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == deleteWindow) {
            break;
        }
    }
    XCloseDisplay(display);
    pa_threaded_mainloop_stop(sound.loop);
    return 0;
}
