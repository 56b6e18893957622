#!/usr/bin/env python3
"""ルミカータ end to end with a sound server that fails under it: the real
program in the session's X server, playing into a sound server of this test's
own (tests/support/sound-server), which the test stalls (SIGSTOP), kills and
starts again: PulseAudio, or PipeWire's stack (pipewire, wireplumber and
pipewire-pulse, stalled and killed whole, as an upgrade restarts them).

    soundserver.py --pikora BIN --wm-ping BIN --story DIR --title-picture BMP --out DIR pulseaudio|pipewire

Each Next must show its scene at once whatever the server does (a window
that waits on the server does not repaint), and the window must answer the
window manager's ping throughout; once a server is there again, the next
voice plays on it; the program ends at once on a close request even while its
voice is stuck on a stalled server. Each stream names the program, its icon
and its media role, as a volume mixer lists them.

Needs tests/session (PIKORA_SESSION=1); skips (77) without it.
"""

import contextlib
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from desktop import Failure, drive, poll, wait_until
from e2e import MAIN, SCENES, MainWindow, Program, Story, log, voice_processes
from sound import Recorder
from wmping import Spans, watched

SOUND_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "sound-server")
SINK = "faults_null"  # the server's one sink, as sound-server names it

# Generous: a window that waits on the server stays stale for seconds.
SHOWN_WITHIN = 2.0
# Longer than the program waits for its voice process to answer.
STALL = 5.0
# The longest the window may go without answering the window manager's ping
# while the server stalls, dies or comes back (a window that waits on the
# server goes without for as long as it stalls), less what other programs'
# work held the ping up (wmping.RunQueue).
ANSWERS_WITHIN = 0.5


class SoundServer:
    """A sound server of the test's own with a null sink, its processes a
    process group that the test signals whole."""

    def __init__(self, kind, folder):
        self.kind = kind
        self.folder = folder
        self.socket = os.path.join(folder, "pulse", "native")
        self.process = None

    def start(self):
        self.process = subprocess.Popen([SOUND_SERVER, self.kind, self.folder], stdout=subprocess.PIPE,
                                        start_new_session=True)
        deadline = time.monotonic() + 30
        line = b""
        while not line.endswith(b"\n") and time.monotonic() < deadline and self.process.poll() is None:
            if select.select([self.process.stdout], [], [], 0.5)[0]:
                line += self.process.stdout.read1(64)
        if line.strip() != b"ready":
            raise Failure(f"the test's {self.kind} server did not start within 30 s")

    def _pactl(self, *args):
        done = subprocess.run(["pactl", "-s", self.socket, *args], capture_output=True, timeout=10)
        return done.stdout if done.returncode == 0 else None

    def signal(self, number):
        os.killpg(self.process.pid, number)

    def kill(self):
        self.signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.signal(signal.SIGCONT)
            self.kill()

    def listed(self, what):
        out = self._pactl("-f", "json", "list", what)
        return [entry.get("properties", {}) for entry in json.loads(out)] if out else []

    def wait_stream(self, pids, what, timeout=5.0):
        """The properties of a playback stream from one of the processes pids."""
        def stream():
            return next((properties for properties in self.listed("sink-inputs")
                         if int(properties.get("application.process.id", -1)) in pids()), None)

        return poll(stream, timeout, f"{what}: no stream from the program's voice process within {timeout:.0f} s",
                    every=0.1)


def expect_answered(pings, spans, run_queue, what):
    """The window answered its pings throughout spans, less the time other
    programs held the processor (run_queue)."""
    unanswered = pings.longest_wait_over(spans.spans, run_queue)
    log(f"{what}: the longest unanswered ping {1000 * pings.longest_wait_over(spans.spans):.0f} ms, "
        f"{1000 * unanswered:.0f} ms less what other programs held it up")
    if unanswered > ANSWERS_WITHIN:
        raise Failure(f"the window went {1000 * unanswered:.0f} ms without answering {what}")


def next_scene(main, row, what, pings, spans=None):
    """Next, and the time until the area above the bar showed row's picture:
    looked at once the window answers its pings promptly again, outside the
    spans that measure them."""
    clicked = main.click_next()
    pings.wait_quiet(clicked, timeout=10)
    if spans:
        spans.stop()
    main.expect_scene(SCENES[row - 1][0], what, timeout=SHOWN_WITHIN)
    if spans:
        spans.start()
    return time.monotonic() - clicked


def run_scenario(args, desk):
    with contextlib.ExitStack() as stack:
        tmp = tempfile.mkdtemp(prefix="pikora-e2e-soundserver-")
        stack.callback(shutil.rmtree, tmp, ignore_errors=True)
        server = SoundServer(args.server, tmp)
        stack.callback(server.stop)
        folder = os.path.join(tmp, "story")
        shutil.copytree(args.story, folder)
        server.start()
        os.environ["PULSE_SERVER"] = "unix:" + server.socket
        program = Program(args.pikora, folder, os.path.join(args.out, "soundserver.log"))
        stack.callback(program.stop)
        window = desk.wait_window(MAIN, timeout=15)
        desk.wait_settled(window)
        desk.park_mouse()
        main = MainWindow(desk, window, Story(folder, args.title_picture))
        voices = lambda: voice_processes(program)
        pings, run_queue = stack.enter_context(watched(args.wm_ping, window, program.process.pid))

        # A voice as a volume mixer lists it.
        shown = next_scene(main, 1, "soundserver-row1", pings)
        stream = server.wait_stream(voices, "row 1")
        for key, want in (("application.name", "PIKORA!"), ("application.icon_name", "pikora"),
                          ("media.role", "game")):
            if stream.get(key) != want:
                raise Failure(f"the stream's {key} is {stream.get(key)!r}, not {want!r}")
        log(f"row 1 shown after {1000 * shown:.0f} ms; its stream names {stream['application.name']}")

        # Stalled: every Next still shows its scene at once. Rows 2 to 4 are
        # clicked over the stall, which then lasts its full length.
        server.signal(signal.SIGSTOP)
        stalled = time.monotonic()
        spans = Spans()
        spans.start()
        slowest = 0.0
        for row in (2, 3, 4):
            slowest = max(slowest, next_scene(main, row, f"soundserver-stalled-row{row}", pings, spans))
            wait_until(stalled + STALL * (row - 1) / 3)
        row += 1
        server.signal(signal.SIGCONT)
        spans.stop()
        resumed = time.monotonic()
        log(f"{args.server} stalled {resumed - stalled:.1f} s: rows 2 to {row - 1} each shown within "
            f"{1000 * slowest:.0f} ms")
        expect_answered(pings, spans, run_queue, "while the server stalled")

        # Back: once the program's voice process has caught up with the
        # server or been replaced, the next voice plays.
        clients = lambda: {int(c.get("application.process.id", -1)) for c in server.listed("clients")}
        poll(lambda: not voices() or voices() <= clients(), 10,
             "the voice process neither reached the resumed server nor went within 10 s")
        next_scene(main, row, f"soundserver-resumed-row{row}", pings)
        server.wait_stream(voices, f"row {row}, after the server came back")
        log(f"row {row} played after the server came back")
        row += 1

        # Killed and started again at the same place. Row 5's voice may still
        # play or have ended by now (on a busy machine it has): a voice process
        # under a playing voice goes with the server, an idle one stays with a
        # client that has lost it. Either way the next voice is heard.
        spans = Spans()
        spans.start()
        server.kill()
        server.start()
        with Recorder(SINK) as recorder:
            clicked = time.monotonic()
            next_scene(main, row, f"soundserver-restarted-row{row}", pings, spans)
            stream = server.wait_stream(voices, f"row {row}, on the restarted server")
            # Heard, not only listed: the voice's sound reaches the new sink.
            poll(lambda: recorder.analysis().first_sound(clicked, clicked + 5), clicked + 5 - time.monotonic(),
                 f"row {row}: {SCENES[row - 1][1]} was not heard on the restarted server", every=0.1)
        spans.stop()
        log(f"row {row} heard on the restarted server, as {stream.get('application.name')}")
        expect_answered(pings, spans, run_queue, "while the server restarted")

        # Ending while the voice is stuck on a stalled server.
        server.signal(signal.SIGSTOP)
        main.click_next()
        poll(voices, 5, "no voice process for the ending's voice within 5 s")
        asked = time.monotonic()
        desk.request_close(window)
        program.wait_exit(5)
        log(f"closed {1000 * (time.monotonic() - asked):.0f} ms after the request, with the server stalled")


def on(server):
    def scenario(args, desk):
        args.server = server
        run_scenario(args, desk)

    return scenario


if __name__ == "__main__":
    sys.exit(drive({server: on(server) for server in ("pulseaudio", "pipewire")}, inputs=("wm-ping",)))
