#!/usr/bin/env python3
"""ルミカータ in a Wayland session: weston, nested in the test session's X
server, with the program started as a Wayland session starts it (WAYLAND_DISPLAY
and XDG_SESSION_TYPE=wayland set, QT_QPA_PLATFORM not), played through the
story to the ending and back, through the help windows, and out by Exit.

    wayland.py --pikora BIN --story DIR --title-picture BMP --out DIR (xwayland | native)

  xwayland  weston with Xwayland: DISPLAY names Xwayland, so the program must
            take the X11 plug-in; the main window stands where it is designed
            and its title bar shows no minimise or maximise button
  native    no X server at all: the program must run as a Wayland client.
            Where windows go and what their title bars show is the
            compositor's choice on Wayland (the program cannot ask for a
            position, and Qt draws the title bar with its own buttons), so
            here only sizes, contents, voices and the modal flow are checked

Input goes in the way a person's does: xdotool moves the session's pointer
over weston's X window and clicks there, and weston hands the events to the
window under the pointer. Screenshots are of weston's X window; where each
window lies inside it comes from weston's scene graph (weston --debug,
weston-debug scene-graph), or from Xwayland itself for X windows.

Needs tests/session (PIKORA_SESSION=1); skips (77) without it or without weston.
"""

import os
import re
import shutil
import subprocess
import sys

from desktop import Desktop, Failure, Picture, Skip, drive, hold, log, poll, run
from e2e import (ABOUT, BOX, HELP, MAIN, SCENES, WORLD, MainWindow, Program, Run,
                 check_voices, expect_about, expect_ending, expect_world_view, wait_for_clip_end)
from sound import Recorder, retaken

OUTPUT = (1024, 768)
# How long a click beneath a modal window is watched for an effect: longer
# than a scene takes to show after Next on a busy machine.
MODAL_WATCH = 2.0

VIEW = re.compile(r"^\s*View \d+ \((.*)\):\s*$")
TITLE = re.compile(r"top-level window '(.*)'")
RECT = r"\((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)"


class Weston:
    """A weston compositor in a window of the session's X server."""

    def __init__(self, out, xwayland):
        self.out = out
        help_text = subprocess.run(["weston", "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode()
        # Weston 10 (Debian 12) names back ends by module file, 14 (Debian
        # 13) by short name; 14 names the renderer with --renderer.
        backend = "x11-backend.so" if "x11-backend.so" in help_text else "x11"
        # The pixman renderer draws exactly what the clients drew.
        renderer = "--renderer=pixman" if "--renderer" in help_text else "--use-pixman"
        self.socket = f"pikora-wayland-{os.getpid()}"
        self.log_path = os.path.join(out, "weston.log")
        # No animations: a closed window fading out would still be in the
        # screenshots. No panel: nothing to click on by mistake.
        config = os.path.join(out, "weston.ini")
        with open(config, "w") as f:
            f.write("[shell]\npanel-position=none\nanimation=none\nclose-animation=none\n"
                    "startup-animation=none\nfocus-animation=none\n")
        args = ["weston", f"--backend={backend}", renderer, f"--width={OUTPUT[0]}", f"--height={OUTPUT[1]}",
                f"--socket={self.socket}", "--idle-time=0", f"--config={config}", "--debug", f"--log={self.log_path}"]
        if xwayland:
            args.append("--xwayland")
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        self._stderr = open(os.path.join(out, "weston.stderr"), "wb")
        self.process = subprocess.Popen(args, env=env, stdout=self._stderr, stderr=subprocess.STDOUT)
        socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], self.socket)

        def window():
            if self.process.poll() is not None:
                raise Failure(f"weston ended during start-up with code {self.process.returncode}; see {self.log_path}")
            if os.path.exists(socket):
                found = run("xdotool", "search", "--onlyvisible", "--class", "^Weston Compositor$", check=False).split()
                return int(found[0]) if found else None
            return None

        self.window = poll(window, 20, f"weston's window did not appear within 20 s; see {self.log_path}", every=0.1)
        self.display = self._xwayland_display() if xwayland else None
        log(f"weston {self.version()} ({backend}, {renderer}) in X window {self.window}"
            + (f", Xwayland on {self.display}" if self.display else ", no X server"))

    def version(self):
        out = subprocess.run(["weston", "--version"], stdout=subprocess.PIPE).stdout.decode()
        return out.split()[-1] if out else "?"

    def _xwayland_display(self):
        def named():
            with open(self.log_path, errors="replace") as f:
                return re.search(r"listening on display (:\d+)", f.read())

        return poll(named, 10, f"weston named no Xwayland display within 10 s; see {self.log_path}", every=0.1).group(1)

    def cursor(self):
        """(x, y, width, height) of the pointer's cursor picture, if shown."""
        return next((v["view"] for v in self.views(cursor=True) if v["role"] == "role wl_pointer-cursor"), None)

    def views(self, cursor=False):
        """The top-level windows weston shows, as {title, role, view, content}:
        view is the whole surface, decorations included, content its opaque
        part; both (x, y, width, height) in output coordinates."""
        result = subprocess.run(["weston-debug", "scene-graph"], env=dict(os.environ, WAYLAND_DISPLAY=self.socket),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
        views, current = [], None
        for line in result.stdout.decode(errors="replace").splitlines():
            head = VIEW.match(line)
            if head:
                title = TITLE.search(head.group(1))
                role = head.group(1).split(",")[0]
                current = None
                if title or (cursor and "cursor" in role):
                    current = {"title": title.group(1) if title else None, "role": role, "content": None}
                    views.append(current)
                continue
            if current is None:
                continue
            position = re.search(r"position: " + RECT, line)
            opaque = re.search(r"opaque: " + RECT, line)
            for match, key in ((position, "view"), (opaque, "content")):
                if match:
                    x1, y1, x2, y2 = map(int, match.groups())
                    current[key] = (x1, y1, x2 - x1, y2 - y1)
        return views

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._stderr.close()


class Session:
    """What e2e.py's tests ask of the X desktop, answered inside weston: a
    window is its title, coordinates are weston's output's, and a screenshot
    is of weston's window."""

    def __init__(self, desk, weston):
        self.desk, self.weston = desk, weston
        self.shots_dir = desk.shots_dir

    # Windows

    def _xwayland(self, *args, check=True):
        result = subprocess.run(args, env=dict(os.environ, DISPLAY=self.weston.display),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if check and result.returncode != 0:
            raise Failure(f"{' '.join(args)} on {self.weston.display} failed: {result.stderr.decode().strip()}")
        return result.stdout.decode()

    def x_windows(self, title):
        """Windows of that title on Xwayland, if there is one."""
        if not self.weston.display:
            return []
        out = self._xwayland("xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$", check=False)
        return [int(w) for w in out.split()]

    def view(self, title):
        found = [v for v in self.weston.views() if v["title"] == title]
        return found[0] if found else None

    def windows(self, title):
        return [title] if self.view(title) else []

    def wait_window(self, title, timeout=10.0):
        poll(lambda: self.view(title), timeout,
             f'no window titled "{title}" appeared in weston within {timeout:.0f} s', every=0.1)
        return title

    def wait_no_window(self, title, timeout=5.0, window=None):
        poll(lambda: not self.view(title), timeout,
             f'the window titled "{title}" is still in weston after {timeout:.0f} s', every=0.1)

    def client_geometry(self, title):
        """The window's client area in output coordinates: from Xwayland for
        an X window, else the opaque part of its surface (Qt marks exactly
        its client area opaque; its own title bar and border are not)."""
        x_windows = self.x_windows(title)
        if x_windows:
            out = self._xwayland("xwininfo", "-id", str(x_windows[0]))
            values = [int(re.search(rf"{label}:\s+(-?\d+)", out).group(1))
                      for label in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
            return tuple(values)
        view = self.view(title)
        if not view or not view["content"]:
            raise Failure(f'weston shows no opaque client area for "{title}"')
        return view["content"]

    def frame_extents(self, title):
        """(left, right, top, bottom) around the client area that the
        toolkit counts as the window's frame: Qt's own decorations on
        Wayland; for an X window what weston's window manager announces
        (weston 14 does, shadow included; weston 10 does not)."""
        x_windows = self.x_windows(title)
        if x_windows:
            out = self._xwayland("xprop", "-id", str(x_windows[0]), "_NET_FRAME_EXTENTS", check=False)
            numbers = [int(n) for n in re.findall(r"\d+", out.split("=", 1)[-1])] if "=" in out else []
            return tuple(numbers) if len(numbers) == 4 else (0, 0, 0, 0)
        vx, vy, vw, vh = self.view(title)["view"]
        cx, cy, cw, ch = self.client_geometry(title)
        return (cx - vx, vx + vw - cx - cw, cy - vy, vy + vh - cy - ch)

    # Input

    def click(self, title, x, y):
        cx, cy, _, _ = self.client_geometry(title)
        return self.click_output(cx + x, cy + y)

    def click_output(self, x, y):
        """A left click at (x, y) of the output. The pointer is moved first
        and the click sent only once weston has seen it arrive: weston takes
        the click where it last saw the pointer."""
        self.move(x, y)
        if self.weston.display:
            # Over an X window, the click goes where Xwayland has the pointer.
            poll(lambda: self.x_pointer() == (x, y), 5,
                 lambda: f"Xwayland's pointer did not come to {x},{y} (it is at {self.x_pointer()})")
        return self.desk.click_spaced((x, y), lambda: run("xdotool", "click", "1"))

    def move(self, x, y):
        # The last step is one pixel, within the window, as a hand's would be:
        # Xwayland 24 (Debian 13) places the X pointer by the motion inside a
        # window, not by the pointer entering it; a click right after an entry
        # went to the root window (the X pointer was at 0,332, the cursor at
        # the help window's first link).
        self._move(x - 1, y)
        self._move(x, y)

    def x_pointer(self):
        """Where Xwayland has its pointer, in output coordinates."""
        out = self._xwayland("xdotool", "getmouselocation", check=False)
        match = re.search(r"x:(-?\d+) y:(-?\d+)", out)
        return (int(match.group(1)), int(match.group(2))) if match else None

    def _move(self, x, y):
        run("xdotool", "mousemove", "--window", str(self.weston.window), str(x), str(y))
        cursor = [None]

        def arrived():
            cursor[0] = self.weston.cursor()
            # The cursor picture's corner lies within its size of the hot spot.
            if cursor[0] and 0 <= x - cursor[0][0] <= cursor[0][2] and 0 <= y - cursor[0][1] <= cursor[0][3]:
                return True
            # Weston follows the pointer only from the moment it enters its
            # window: it may have been there already when the window appeared.
            wx, wy, ww, _ = self.desk.client_geometry(self.weston.window)
            run("xdotool", "mousemove", str(wx + ww + 20), str(wy + 20))
            run("xdotool", "mousemove", "--window", str(self.weston.window), str(x), str(y))
            return False

        poll(arrived, 15, lambda: f"weston's pointer did not come to {x},{y} (its cursor is at {cursor[0]})")

    def key(self, title, name):
        # The session's keyboard goes to weston's window, weston's to its active window.
        self.desk.key(self.weston.window, name)

    def park_mouse(self):
        self.move(OUTPUT[0] - 40, OUTPUT[1] - 40)

    # Pictures

    def screenshot(self):
        return Picture.from_ppm(run("import", "-window", str(self.weston.window), "-depth", "8", "ppm:-"))

    def grab(self, title):
        x, y, w, h = self.client_geometry(title)
        return self.screenshot().crop(x, y, w, h)

    def save(self, picture, name):
        return self.desk.save(picture, name)

    # The X desktop's waits ask only windows(), frame_extents() and grab(),
    # which answer here for weston's windows.
    wait_settled = Desktop.wait_settled
    expect_window_stays = Desktop.expect_window_stays


class WaylandProgram(Program):
    """pikora started as a Wayland session's launcher starts it."""

    def __init__(self, binary, folder, weston, log_path):
        env = dict(os.environ, WAYLAND_DISPLAY=weston.socket, XDG_SESSION_TYPE="wayland")
        env.pop("QT_QPA_PLATFORM", None)
        if weston.display:
            env["DISPLAY"] = weston.display
        else:
            env.pop("DISPLAY", None)
        super().__init__(binary, folder, log_path, env)


class WaylandMain(MainWindow):
    def expect_unchanged(self, before, seconds, what):
        """The area above the bar shows before throughout the next seconds:
        for a click that must do nothing."""
        hold(lambda: self.area().difference(before) <= 1, seconds, what)

    def pick_stretch(self):
        """The story's pictures are stretched to the window's outer width as
        the program knows it; which width that is (with Qt's own border on
        Wayland, without a frame under weston's X window manager) is read off
        the title picture, and then holds for every scene."""
        area = self.area()
        widths = sorted({self.width, self.outer_width})
        scores = {}
        for width in widths:
            self.outer_width = width
            scores[width] = area.difference(self.scene_reference("title"), step=2)
        self.outer_width = min(scores, key=scores.get)
        log(f"pictures stretched to {self.outer_width} px (differences {scores})")


@retaken
def play(args, desk, mode):
    weston = Weston(args.out, xwayland=mode == "xwayland")
    session = Session(desk, weston)
    story = Run(args, session, mode)
    program = None
    problems = []
    try:
        program = WaylandProgram(args.pikora, story.folder, weston, os.path.join(args.out, f"{mode}-pikora.log"))
        session.wait_window(MAIN, timeout=20)
        if program.process.poll() is not None:
            raise Failure("the program ended during start-up")
        check_platform(session, mode)
        session.wait_settled(MAIN)
        session.park_mouse()
        main = WaylandMain(session, MAIN, story.story)
        log(f"main window: client {main.width}x{main.height} at {main.x},{main.y} of weston's output, "
            f"decorations {main.extents}")
        if (main.width, main.height) != (304, 226):
            raise Failure(f"the main window's client area is {main.width}x{main.height}, not 304x226")
        if mode == "xwayland":
            check_main_under_xwm(session, main, problems)
        main.pick_stretch()
        main.expect_scene("title", f"{mode}-0-title")
        # A click on the picture, which takes no clicks, makes the window the
        # active one first: a compositor may take the first click on an
        # inactive window for itself.
        session.click(MAIN, main.width // 2, 50)
        session.save(session.screenshot(), f"{mode}-title.png")

        with Recorder(os.environ["PIKORA_SINK"]) as recorder:
            clicks = []
            for number, (picture, voice) in enumerate(SCENES, start=1):
                clicked = main.click_next()
                clicks.append((clicked, voice))
                difference = main.expect_scene(picture, f"{mode}-{number}-{picture[:-4]}", timeout=5)
                log(f"scene {number}: {picture} above the bar (difference {difference:.1f})")
                if number == 1:
                    session.save(session.screenshot(), f"{mode}-scene-1.png")
                # Each voice plays out before the next Next: the cut-off is e2e_story's.
                wait_for_clip_end(recorder, clicked, story.clip(voice), voice)
            main.frame_reference("1.bmp"), main.frame_reference("2.bmp")  # decoded before the clock runs
            clicked = main.click_next()
            clicks.append((clicked, "end.wav"))
            expect_ending(story, main, clicked, f"{mode}-7")
            session.save(session.screenshot(), f"{mode}-ending.png")
            wait_for_clip_end(recorder, clicked, story.clip("end.wav"), "end.wav")
            recorder.expect_whole()
            recording = recorder.analysis()
        recording.save(os.path.join(args.out, f"{mode}-sound.wav"))
        check_voices(story, recording, clicks)

        main.click_back()
        main.expect_scene("start.bmp", f"{mode}-back")
        log("Back: start.bmp above the bar")

        help_windows(session, story, main, mode, problems)

        main.click_exit()
        session.wait_window(BOX, timeout=5)
        if not session.windows(MAIN):
            raise Failure("the main window went away before the farewell was dismissed")
        session.save(session.screenshot(), f"{mode}-farewell.png")
        session.key(BOX, "Return")
        code = program.wait_exit(5)
        if code != 0:
            raise Failure(f"the program ended with code {code} after the farewell")
        log("Exit: the farewell box titled PIKORA!; Enter ended the program with code 0")
        main.judge()
        if problems:
            raise Failure("; ".join(problems))
    finally:
        if program:
            program.stop()
        story.close()
        weston.stop()


def check_platform(session, mode):
    """Xwayland present: an X window. No X server: a Wayland toplevel."""
    role = session.view(MAIN)["role"]
    x_windows = session.x_windows(MAIN)
    if mode == "xwayland" and not x_windows:
        raise Failure(f"with Xwayland on {session.weston.display} the main window is no X window (weston: {role})")
    if mode == "native" and role != "role xdg_toplevel":
        raise Failure(f"without an X server the main window is not a Wayland toplevel (weston: {role})")
    log(f"platform: {'X11 through Xwayland' if x_windows else 'native Wayland'} ({role})")
    if mode == "native":
        log("native Wayland: weston places every window and Qt draws every title bar with its own "
            "buttons; neither is the program's to decide, so neither is checked here")


def check_main_under_xwm(session, main, problems):
    """Weston's X window manager honours the position a main window asks
    for, and leaves out minimise and maximise, but it keeps a close button
    on every frame it draws, and it has no _NET_FRAME_EXTENTS to tell the
    program how thick its frame is. So the client area must sit just inside
    the designed frame corner (232, 112): by the frame's border at the left
    and its title bar at the top."""
    left, top = main.x - 232, main.y - 112
    log(f"main window: client area {left} px right of and {top} px below the designed frame corner 232,112")
    if not (0 <= left <= 12 and 0 <= top <= 40):
        problems.append(f"the main window's client area is at {main.x},{main.y}, not just inside 232,112")
    shot = session.screenshot()
    session.save(shot.crop(main.x - 16, main.y - 40, main.width + 32, 48), "xwayland-main-title.png")
    # Weston's buttons are dark glyphs on its light title bar; the close
    # button takes the right end, so a minimise or maximise button would
    # put dark pixels left of it.
    strip = shot.crop(main.x + main.width - 90, main.y - top + 4, 60, top - 8)
    dark = strip.share_where(lambda r, g, b: r + g + b < 150)
    if dark > 0.01:
        problems.append(f"the main window's title bar shows buttons besides close ({dark:.1%} dark left of it)")


def close_by_title_button(session, title, mode):
    """A click on the close button of the window's title bar: at its right
    end, as Qt draws it on Wayland (an 18 px button 3 px from the border) or
    as weston's X window manager does (16 px, 6 px in from the client area)."""
    x, y, w, _ = session.client_geometry(title)
    left, right, top, _ = session.frame_extents(title)
    if mode == "native":
        session.click_output(x + w + right - 3 - 9, y - top + top // 2)
    else:
        session.click_output(x + w - 14, y - 14)
    session.wait_no_window(title, timeout=5)


def help_windows(session, story, main, mode, problems):
    main.click_help()
    session.wait_window(HELP)
    session.wait_settled(HELP)
    session.park_mouse()
    hx, hy, hw, hh = session.client_geometry(HELP)
    if (hw, hh) != (344, 130):
        raise Failure(f"the help window's client area is {hw}x{hh}, not 344x130")
    shot = session.grab(HELP)
    session.save(shot, f"{mode}-help.png")
    if shot.share_of((128, 255, 255), tolerance=3) < 0.6:
        raise Failure("the help window is not light cyan")
    log(f"help: {hw}x{hh} at {hx},{hy} of the output")

    # The help window is modal: a click on Next beneath it does nothing.
    before = main.area()
    if not (hx <= main.x + main.width - 44 < hx + hw and hy <= main.bar_y + main.y < hy + hh):
        main.click_next()
        main.expect_unchanged(before, MODAL_WATCH, "a click on Next went through the modal help window")
        log("help: a click on Next beneath the modal help window did nothing")

    session.click(HELP, 60, 28)  # このゲームの世界観について
    session.wait_window(WORLD)
    session.wait_settled(WORLD)
    expect_world_view(story, WORLD, f"{mode}-world", picture="s_1.bmp", text=True)
    session.save(session.screenshot(), f"{mode}-world-in-weston.png")
    close_by_title_button(session, WORLD, mode)
    if not session.windows(HELP):
        raise Failure("closing the world view closed the help window too")
    log("help: the world view shows s_1.bmp at its own size and the world text; its close button closes it")

    session.click(HELP, 40, 68)  # 遊び方
    session.wait_window(BOX)
    session.wait_settled(BOX)
    session.save(session.screenshot(), f"{mode}-how-to-play.png")
    session.key(BOX, "Escape")
    session.wait_no_window(BOX)
    log("help: the how-to-play box titled PIKORA!; Escape closed it")

    session.click(HELP, 60, 108)  # バージョン情報
    session.wait_window(ABOUT)
    session.wait_settled(ABOUT)
    expect_about(story, ABOUT, f"{mode}-about", picture="ver.bmp")
    session.save(session.screenshot(), f"{mode}-about-in-weston.png")
    session.key(ABOUT, "Return")
    session.wait_no_window(ABOUT)
    log("help: the version window shows ver.bmp scaled to 73x65; Enter closed it")

    session.click(HELP, 272, 108)  # OK
    session.wait_no_window(HELP)
    # The scene of before the help window: a click on Next that had come
    # through late would show s_1.bmp by now.
    main.expect_scene("start.bmp", f"{mode}-after-help")
    log("help: OK closed the help window; the scene is still start.bmp")


def scenario(mode):
    def play_in(args, desk):
        if not shutil.which("weston") or not shutil.which("weston-debug"):
            raise Skip("weston is not installed")
        play(args, desk, mode)
    return play_in


if __name__ == "__main__":
    sys.exit(drive({mode: scenario(mode) for mode in ("xwayland", "native")},
                   needs=("DISPLAY", "PULSE_SERVER", "PIKORA_SINK", "XDG_RUNTIME_DIR")))
