#!/usr/bin/env python3
"""ルミカータ end to end with a sound server that fails under it: the real
program in the session's X server, playing into a PulseAudio server of this
test's own, which the test stalls (SIGSTOP), kills and starts again.

    soundserver.py --pikora BIN --story DIR --title-picture BMP --out DIR

Each Next must show its scene at once whatever the server does (a window
that waits on the server does not repaint); once a server is there again, the
next voice plays on it; the program ends at once on a close request even while
its voice is stuck on a stalled server. Each stream names the program, its
icon and its media role, as a volume mixer lists them.

Needs tests/session (PIKORA_SESSION=1); skips (77) without it.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from desktop import Failure, drive
from e2e import MAIN, SCENES, MainWindow, Program, Story, log, voice_processes

# Generous: a window that waits on the server stays stale for seconds.
SHOWN_WITHIN = 2.0
# Longer than the program waits for its voice process to answer.
STALL = 5.0


class SoundServer:
    """A PulseAudio server with a null sink, at a socket of the test's own."""

    def __init__(self, folder):
        self.folder = folder
        self.socket = os.path.join(folder, "native")
        self.process = None

    def start(self):
        if os.path.exists(self.socket):
            os.unlink(self.socket)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.folder, PULSE_RUNTIME_PATH=os.path.join(self.folder, "pulse"),
                   PULSE_STATE_PATH=os.path.join(self.folder, "state"),
                   XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                   # Off the session's bus (D-Bus finds it through the X display
                   # too), where the session's own server holds PulseAudio's
                   # name: an address that leads nowhere.
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.folder, "no-bus"))
        for name in ("PULSE_SERVER", "DISPLAY"):
            env.pop(name, None)
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--log-level=error",
             "-L", "module-null-sink sink_name=faults_null",
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={self.socket}"], env=env)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Failure("the test's PulseAudio server ended at its start")
            if self._pactl("info") is not None:
                return
            time.sleep(0.05)
        raise Failure("the test's PulseAudio server did not answer within 10 s")

    def _pactl(self, *args):
        done = subprocess.run(["pactl", "-s", self.socket, *args], capture_output=True, timeout=10)
        return done.stdout if done.returncode == 0 else None

    def signal(self, number):
        self.process.send_signal(number)

    def kill(self):
        self.process.kill()
        self.process.wait()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGCONT)
            self.kill()

    def listed(self, what):
        out = self._pactl("-f", "json", "list", what)
        return [entry.get("properties", {}) for entry in json.loads(out)] if out else []

    def wait_stream(self, pids, what, timeout=5.0):
        """The properties of a playback stream from one of the processes pids."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for properties in self.listed("sink-inputs"):
                if int(properties.get("application.process.id", -1)) in pids():
                    return properties
            time.sleep(0.1)
        raise Failure(f"{what}: no stream from the program's voice process within {timeout:.0f} s")


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise Failure(f"{what} within {timeout:.0f} s")
        time.sleep(0.05)


def next_scene(main, row, what):
    """Next, and the time until the area above the bar showed row's picture."""
    clicked = main.click_next()
    main.expect_scene(SCENES[row - 1][0], what, timeout=SHOWN_WITHIN)
    return time.monotonic() - clicked


def run_scenario(args, desk):
    tmp = tempfile.mkdtemp(prefix="pikora-e2e-soundserver-")
    server = SoundServer(tmp)
    program = None
    try:
        folder = os.path.join(tmp, "story")
        shutil.copytree(args.story, folder)
        server.start()
        os.environ["PULSE_SERVER"] = "unix:" + server.socket
        program = Program(args.pikora, folder, os.path.join(args.out, "soundserver.log"))
        window = desk.wait_window(MAIN, timeout=15)
        desk.wait_settled(window)
        desk.park_mouse()
        main = MainWindow(desk, window, Story(folder, args.title_picture))
        voices = lambda: voice_processes(program)

        # A voice as a volume mixer lists it.
        shown = next_scene(main, 1, "soundserver-row1")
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
        slowest = 0.0
        for row in (2, 3, 4):
            slowest = max(slowest, next_scene(main, row, f"soundserver-stalled-row{row}"))
            time.sleep(max(0.0, stalled + STALL * (row - 1) / 3 - time.monotonic()))
        row += 1
        server.signal(signal.SIGCONT)
        log(f"server stalled {time.monotonic() - stalled:.1f} s: rows 2 to {row - 1} each shown within "
            f"{1000 * slowest:.0f} ms")

        # Back: once the program's voice process has caught up with the
        # server or been replaced, the next voice plays.
        clients = lambda: {int(c.get("application.process.id", -1)) for c in server.listed("clients")}
        wait_for(lambda: not voices() or voices() <= clients(), 10,
                 "the voice process neither reached the resumed server nor went")
        next_scene(main, row, f"soundserver-resumed-row{row}")
        server.wait_stream(voices, f"row {row}, after the server came back")
        log(f"row {row} played after the server came back")
        row += 1

        # Killed under a playing voice and started again at the same place.
        server.kill()
        wait_for(lambda: not voices(), 10, "the voice process did not go with the server")
        server.start()
        next_scene(main, row, f"soundserver-restarted-row{row}")
        server.wait_stream(voices, f"row {row}, on the restarted server")
        log(f"row {row} played on the restarted server")

        # Ending while the voice is stuck on a stalled server.
        server.signal(signal.SIGSTOP)
        main.click_next()
        wait_for(lambda: voices(), 5, "no voice process for the ending's voice")
        asked = time.monotonic()
        desk.request_close(window)
        program.wait_exit(5)
        log(f"closed {1000 * (time.monotonic() - asked):.0f} ms after the request, with the server stalled")
    finally:
        if program:
            program.stop()
        server.stop()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(drive({"soundserver": run_scenario}))
