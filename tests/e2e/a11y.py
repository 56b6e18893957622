#!/usr/bin/python3
"""ルミカータ with a screen reader and with the keyboard alone: the real program
in the session's X server, its accessible objects read and pressed over the
accessibility bus (AT-SPI, through pyatspi), or its buttons reached with Tab
and pressed with Space and Enter; judged by the screen as e2e.py judges it.

    a11y.py --pikora BIN --story DIR --title-picture BMP --out DIR (reader | keyboard)

  reader    names, roles, states and actions of every control; the press
            actions play the story through the ending and back through Back,
            open every help window and exit; the dialogs' extents against
            where the X server has them; the boxes wide enough for their caption
  keyboard  keys only: Tab, Space and Enter through the story to its ending and
            Back, the help window and its three windows (keys 1, 2, 3; the
            window manager's Alt+F4 for the world view), and Exit to the
            farewell box and exit code 0

Runs on the accessibility bus of the session's D-Bus if there is one; else
under a private D-Bus (dbus-run-session) with its own at-spi-bus-launcher.
Needs tests/session (PIKORA_SESSION=1); skips (77) without it.
"""

import os
import subprocess
import sys
import time

from desktop import Failure, drive, poll, run
from e2e import BOX, HELP, MAIN, SCENES, WORLD, ABOUT, Run, expect_ending, log

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
TITLE_FONT = "IPAGothic"  # IceWM's title font in tests/session, 12 pt = 16 px


# The accessibility bus ----------------------------------------------------------

def a11y_bus_running():
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return out.returncode == 0 and b"boolean true" in out.stdout


class Bus:
    """The session's accessibility bus, started here if nobody has."""

    def __init__(self):
        self.launcher = None
        if a11y_bus_running():
            log("accessibility bus: the session's")
            return
        if not os.path.exists(LAUNCHER):
            raise Failure(f"{LAUNCHER} is missing (at-spi2-core)")
        self.launcher = subprocess.Popen([LAUNCHER, "--launch-immediately", "--a11y=1"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def running():
            if self.launcher.poll() is not None:
                raise Failure(f"at-spi-bus-launcher ended with code {self.launcher.returncode}")
            return a11y_bus_running()

        poll(running, 10, "at-spi-bus-launcher did not take the bus name org.a11y.Bus within 10 s")
        log("accessibility bus: started here")

    def close(self):
        if self.launcher:
            self.launcher.terminate()
            try:
                self.launcher.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.launcher.kill()
                self.launcher.wait()


# The tree ------------------------------------------------------------------------

class Tree:
    """The program's accessible objects, read afresh on every question."""

    def __init__(self, program):
        import pyatspi  # connects to the bus: imported once the bus is there
        self.pyatspi = pyatspi
        pyatspi.setCacheLevel(0)
        self.pid = program.process.pid
        self.app = self._wait(self._find_app, "the program on the accessibility bus", 15)

    def _wait(self, probe, what, timeout=5.0):
        def found():
            try:
                return probe()
            except Exception:  # an object going away while it is read
                return None

        return poll(found, timeout, f"{what} did not appear on the accessibility bus within {timeout:.0f} s")

    def role(self, acc):
        """The object's role by its AT-SPI number, named as AT-SPI 2.46 names
        it: later versions renamed some ("push button" became "button")."""
        p = self.pyatspi
        names = {p.ROLE_PUSH_BUTTON: "push button", p.ROLE_LABEL: "label", p.ROLE_LINK: "link",
                 p.ROLE_IMAGE: "image", p.ROLE_PANEL: "panel", p.ROLE_FRAME: "frame", p.ROLE_DIALOG: "dialog",
                 p.ROLE_TEXT: "text", p.ROLE_FILLER: "filler"}
        return names.get(acc.getRole(), acc.getRoleName())

    def _find_app(self):
        for app in self.pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == self.pid:
                return app
        return None

    def windows(self):
        return [w for w in self.app if w is not None]

    def window(self, role, name, timeout=5.0):
        """The showing window of that role and name."""
        return self._wait(lambda: next((w for w in self.windows()
                                        if self.role(w) == role and w.name == name and self.showing(w)), None),
                          f'the {role} "{name}"', timeout)

    def no_window(self, role, name, timeout=5.0):
        """Until no such window is showing (a hidden one may stay listed)."""
        self._wait(lambda: not any(self.role(w) == role and w.name == name and self.showing(w)
                                   for w in self.windows()),
                   f'the end of the {role} "{name}"', timeout)

    def find(self, root, role, name, timeout=5.0):
        def search(acc):
            if self.role(acc) == role and acc.name == name:
                return acc
            for child in acc:
                if child is not None:
                    hit = search(child)
                    if hit:
                        return hit
            return None
        return self._wait(lambda: search(root), f'the {role} "{name}"', timeout)

    def describe(self, acc):
        """(role, name, showing, actions) of the object."""
        try:
            action = acc.queryAction()
            actions = [action.getName(i) for i in range(action.nActions)]
        except NotImplementedError:
            actions = []
        return (self.role(acc), acc.name, acc.getState().contains(self.pyatspi.STATE_SHOWING), actions)

    def flatten(self, root):
        """Every object under root, depth first, as describe() gives it."""
        out = []
        for child in root:
            if child is not None:
                out.append(self.describe(child))
                out.extend(self.flatten(child))
        return out

    def extents(self, acc):
        e = acc.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return (e.x, e.y, e.width, e.height)

    def press(self, acc):
        action = acc.queryAction()
        for i in range(action.nActions):
            if action.getName(i) == "Press":
                if not action.doAction(i):
                    raise Failure(f'the press action of "{acc.name}" was refused')
                return
        raise Failure(f'"{acc.name}" has no press action')

    def showing(self, acc):
        return acc.getState().contains(self.pyatspi.STATE_SHOWING)


# What the main window holds, depth first: (role, name, showing, has a press action)
MAIN_TITLE = [
    ("image", "ルミカータ", True, False),
    ("image", "", False, False),
    ("panel", "", True, False),
    ("push button", "←戻る", False, True),
    ("push button", "ヘルプ", True, True),
    ("push button", "終了", True, True),
    ("push button", "次→", True, True),
]
HELP_WINDOW = [
    ("link", "このゲームの世界観について", True, True),
    ("link", "遊び方", True, True),
    ("link", "バージョン情報", True, True),
    ("push button", "OK", True, True),
]
ABOUT_WINDOW = {  # names that must be there, with their roles
    ("image", "ver.bmp"), ("label", "ルミカータ"), ("label", "Version 1.0"), ("label", "制作"), ("push button", "OK"),
}


def compare_tree(got, want, what):
    got = [(role, name, showing, "Press" in actions) for role, name, showing, actions in got]
    if got != want:
        raise Failure(f"{what}: the accessible objects are\n  {got}\nnot\n  {want}")


# Boxes --------------------------------------------------------------------------

def caption_width(caption):
    """The caption's width as the window manager draws it in the title bar."""
    font = subprocess.run(["fc-match", "-f", "%{file}", TITLE_FONT], stdout=subprocess.PIPE).stdout.decode()
    out = subprocess.run(["convert", "-font", font, "-pointsize", "16", f"label:{caption}", "-trim", "-format", "%w",
                          "info:"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if out.returncode != 0 or not out.stdout.strip().isdigit():
        raise Failure(f"could not measure the caption in {TITLE_FONT}: {out.stderr.decode().strip()}")
    return int(out.stdout)


def set_caption(window, caption):
    """Writes the window's title straight into its X properties, as the
    window manager reads them (_NET_WM_NAME first, WM_NAME the fallback)."""
    run("xprop", "-id", str(window), "-f", "_NET_WM_NAME", "8u", "-set", "_NET_WM_NAME", caption)
    run("xprop", "-id", str(window), "-f", "WM_NAME", "8s", "-set", "WM_NAME", caption)


def expect_whole_caption(desk, box, what, caption=BOX):
    """The title bar shows ink as wide as the whole caption drawn in the title
    font: a cut caption ("P…") is narrower. The caption's ink is what changes
    in the bar when the window's title is emptied for a moment: window
    managers draw the caption centred or beside the icon, on a plain or a
    shaded bar, and the rest of the bar stays as it was."""
    x, y, w, h = desk.client_geometry(box)
    left, right, top, _ = desk.frame_extents(box)
    title = top - left
    need = caption_width(caption)
    shot = desk.screenshot()
    bar = shot.crop(x, y - title, w, title)
    desk.save(shot.crop(x - left, y - top, w + left + right, top + 10), f"{what}-title.png")

    def grab_bar():
        return desk.screenshot().crop(x, y - title, w, title)

    def changed():
        empty = grab_bar()
        return empty if empty.difference(bar) != 0 else None

    set_caption(box, "")
    try:
        empty = poll(changed, 5, f"{what}: the title bar did not change when the caption was emptied")
    finally:
        set_caption(box, caption)
    poll(lambda: grab_bar().difference(bar) == 0, 5,
         f"{what}: the title bar did not come back when the caption was restored")
    columns = [cx for cx in range(w)
               if any(sum(abs(a - b) for a, b in zip(bar.pixel(cx, cy), empty.pixel(cx, cy))) > 60
                      for cy in range(title))]
    ink = columns[-1] - columns[0] + 1 if columns else 0
    log(f"{what}: {w + left + right} px wide with its frame; the caption's ink is {ink} px "
        f"(from {columns[0] if columns else '-'} px), the caption in {TITLE_FONT} 16 px is {need} px")
    # A cut caption is narrower, or its ellipsis runs into a button.
    if abs(ink - need) > 3:
        raise Failure(f"{what} shows {ink} px of ink where its caption {caption!r}, {need} px wide, belongs: it is cut")


# The screen reader ----------------------------------------------------------------

def reader_run(args, desk):
    run = Run(args, desk, "reader")
    try:
        program = run.start("main")
        tree = Tree(program)
        main = run.main_window(program)
        frame = tree.window("frame", MAIN)
        x, y, w, h = desk.client_geometry(main.id)
        if tree.extents(frame) != (x, y, w, h):
            raise Failure(f"the main window's extents are {tree.extents(frame)}, the X server has {(x, y, w, h)}")
        compare_tree(tree.flatten(frame), MAIN_TITLE, "the main window on the title")
        log("main window: a frame; its pictures, bar and four named push buttons with a press action")
        start_bar = main.bar()

        nxt = tree.find(frame, "push button", "次→")
        picture = tree.find(frame, "image", "ルミカータ")
        for number, (name, _voice) in enumerate(SCENES, start=1):
            tree.press(nxt)
            main.expect_scene(name, f"reader-{number}-{name[:-4]}")
            if picture.name != name:
                raise Failure(f"scene {number} shows {name}, but its picture is described as {picture.name!r}")
        log("Press on 次→: the six scenes, each picture named by its file")
        clicked = time.monotonic()
        tree.press(nxt)
        expect_ending(run, main, clicked, "reader-7")
        back = tree.find(frame, "push button", "←戻る")
        tree._wait(lambda: tree.showing(back), "Back showing in the ending")
        tree.press(back)
        main.expect_scene("start.bmp", "reader-back")
        tree._wait(lambda: not tree.showing(back), "Back hidden again")
        if main.bar().difference(start_bar) > 1:
            raise Failure("after Back the bar differs from the title's")
        log("Press on 次→ in scene 6: the ending; Press on ←戻る: start.bmp, Back hidden again")

        reader_help(run, tree, frame)

        tree.press(tree.find(frame, "push button", "終了"))
        box = desk.wait_window(BOX)
        desk.wait_settled(box)
        expect_whole_caption(desk, box, "reader-farewell")
        run.expect_centred(box, "the farewell box")
        desk.key(box, "Return")
        code = program.wait_exit(5)
        if code != 0:
            raise Failure(f"the program ended with code {code}")
        log("Press on 終了: the farewell box, whole caption; Enter ended the program with code 0")
        main.judge()
        run.report_problems()
    finally:
        run.close()


def expect_extents(tree, desk, acc, window, offset, what):
    """The object lies at offset (x, y, w, h) in the window's client area as
    the X server has it."""
    x, y, _, _ = desk.client_geometry(window)
    want = (x + offset[0], y + offset[1], offset[2], offset[3])
    got = tree.extents(acc)
    if got != want:
        raise Failure(f"{what}: the extents are {got}, the screen has it at {want}")


def reader_help(run, tree, frame):
    desk = run.desk
    tree.press(tree.find(frame, "push button", "ヘルプ"))
    help_window = desk.wait_window(HELP)
    dialog = tree.window("dialog", HELP)
    desk.wait_settled(help_window)
    compare_tree(tree.flatten(dialog), HELP_WINDOW, "the help window")
    expect_extents(tree, desk, dialog, help_window, (0, 0, 344, 130), "the help window")
    link = tree.find(dialog, "link", "このゲームの世界観について")
    x, y, w, h = tree.extents(link)
    expect_extents(tree, desk, link, help_window, (16, 16, w, h), "the world-view link")
    log(f"help: a dialog with three links and OK; extents match the screen ({tree.extents(dialog)})")

    tree.press(link)
    world_window = desk.wait_window(WORLD)
    world = tree.window("dialog", WORLD)
    desk.wait_settled(world_window)
    expect_extents(tree, desk, world, world_window, (0, 0, 560, 210), "the world-view window")
    expect_extents(tree, desk, tree.find(world, "image", "s_1.bmp"), world_window, (0, 0, 305, 209),
                   "the world-view picture")
    desk.request_close(world_window)
    desk.wait_no_window(WORLD)
    tree.no_window("dialog", WORLD)
    log("help: Press on the world-view link opened it; its picture is s_1.bmp where the screen shows it")

    tree.press(tree.find(dialog, "link", "遊び方"))
    box = desk.wait_window(BOX)
    desk.wait_settled(box)
    expect_whole_caption(desk, box, "reader-how-to-play")
    desk.key(box, "Escape")
    desk.wait_no_window(BOX)

    tree.press(tree.find(dialog, "link", "バージョン情報"))
    about_window = desk.wait_window(ABOUT)
    about = tree.window("dialog", ABOUT)
    desk.wait_settled(about_window)
    have = {(role, name) for role, name, showing, _ in tree.flatten(about) if showing}
    if not ABOUT_WINDOW <= have:
        raise Failure(f"the version window lacks {sorted(ABOUT_WINDOW - have)}; it has {sorted(have)}")
    expect_extents(tree, desk, about, about_window, (0, 0, 320, 170), "the version window")
    expect_extents(tree, desk, tree.find(about, "image", "ver.bmp"), about_window, (19, 19, 73, 65),
                   "the version picture")
    tree.press(tree.find(about, "push button", "OK"))
    desk.wait_no_window(ABOUT)
    log("help: the how-to-play box and the version window (its texts, picture and extents), each pressed open")

    tree.press(tree.find(dialog, "push button", "OK"))
    desk.wait_no_window(HELP)
    tree.no_window("dialog", HELP)


# The keyboard alone ---------------------------------------------------------------

def keyboard_run(args, desk):
    run = Run(args, desk, "keyboard")
    try:
        program = run.start("main")
        main = run.main_window(program)
        start_bar = main.bar()
        main.expect_scene("title", "keyboard-0-title")
        # Keys before any Tab press nothing.
        desk.key(main.id, "space")
        desk.key(main.id, "Return")
        desk.expect_window_stays(MAIN, 0.5, main.id)  # time for a wrong press to show
        main.expect_scene("title", "keyboard-0-keys-before-tab")
        if main.bar().difference(start_bar) > 0.01:
            raise Failure("the bar changed before any Tab")
        desk.key(main.id, "Tab")  # ヘルプ, marked
        marked = wait_for_bar_change(main, start_bar, "the focus mark after Tab")
        desk.save(marked, "keyboard-help-marked.png")
        desk.key(main.id, "Tab")  # 終了
        desk.key(main.id, "Tab")  # 次→
        for number, (name, _voice) in enumerate(SCENES, start=1):
            desk.key(main.id, "space" if number % 2 else "Return")
            main.expect_scene(name, f"keyboard-{number}-{name[:-4]}")
        pressed = desk.key(main.id, "space")
        expect_ending(run, main, pressed, "keyboard-7")
        desk.key(main.id, "Tab")  # from 次→ round to ←戻る, now shown
        desk.key(main.id, "Return")
        main.expect_scene("start.bmp", "keyboard-back")
        log("keyboard: Tab to Next, Space and Enter through the six scenes and the ending; Tab, Enter on Back")

        # Back is hidden, and the focus moved on to Help.
        desk.key(main.id, "Return")
        help_window = desk.wait_window(HELP)
        desk.wait_settled(help_window)
        desk.key(help_window, "Escape")
        try:
            desk.expect_window_stays(HELP, 0.3, help_window)
        except Failure:
            raise Failure("Escape closed the help window")
        # The links take no focus; 1, 2 and 3 follow them.
        desk.key(help_window, "1")
        world = desk.wait_window(WORLD)
        desk.wait_settled(world)
        desk.key(world, "alt+F4")  # the window manager's close key: it has no button
        desk.wait_no_window(WORLD)
        desk.key(help_window, "2")
        box = desk.wait_window(BOX)
        desk.wait_settled(box)
        expect_whole_caption(desk, box, "keyboard-how-to-play")
        desk.key(box, "Escape")
        desk.wait_no_window(BOX)
        desk.key(help_window, "3")
        about = desk.wait_window(ABOUT)
        desk.wait_settled(about)
        desk.key(about, "Return")
        desk.wait_no_window(ABOUT)
        desk.key(help_window, "Return")
        desk.wait_no_window(HELP)
        desk.key(main.id, "Tab")  # 終了
        desk.key(main.id, "Return")
        box = desk.wait_window(BOX)
        desk.wait_settled(box)
        expect_whole_caption(desk, box, "keyboard-farewell")
        desk.key(box, "Return")
        code = program.wait_exit(5)
        if code != 0:
            raise Failure(f"the program ended with code {code}")
        log("keyboard: Enter on Help opened the help window; 1, 2 and 3 its three windows; Enter closed it; "
            "Tab, Enter on Exit, Enter: code 0")
        main.judge()
        run.report_problems()
    finally:
        run.close()


def wait_for_bar_change(main, before, what, timeout=3.0):
    def changed():
        bar = main.bar()
        return bar if bar.difference(before) > 0.01 else None

    return poll(changed, timeout, f"{what}: the bar did not change")


def reader(args, desk):
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        # A private session bus for this run alone; the bus goes with it.
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv)
    os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    bus = Bus()
    try:
        reader_run(args, desk)
    finally:
        bus.close()


if __name__ == "__main__":
    sys.exit(drive({"reader": reader, "keyboard": keyboard_run}))
