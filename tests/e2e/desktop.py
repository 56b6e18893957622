"""The X side of the end-to-end test: windows found by title, real input
through xdotool (XTEST), screenshots of the whole screen, and pictures as
plain RGB buffers to compare with the story's own files."""

import argparse
import operator
import os
import re
import shutil
import subprocess
import time

# The exit code ctest counts as a skipped test.
SKIP = 77


class Failure(Exception):
    """A check of what the person at the screen would see or hear failed."""


class Skip(Exception):
    """What the test needs is not on this machine (exit code 77)."""


# Every program a driver started, for its exit code in the report of a
# failure: objects with process (a Popen) and, once stopped, code.
programs = []


def log(text):
    print(text, flush=True)


def drive(scenarios, inputs=(), needs=()):
    """The one entry of every end-to-end driver:

        DRIVER --pikora BIN --story DIR --title-picture BMP [--INPUT FILE...] --out DIR [SCENARIO]

    with a SCENARIO argument only where scenarios (name -> function(args,
    desk)) has more than one. Skips (77) outside tests/session; fails when
    a session variable in needs is missing. The scenario runs with
    args.out a fresh folder out/NAME for its screenshots and logs, and a
    Desktop; it raises Failure on a fault, Skip when it cannot run here.
    Returns the exit code."""
    options = ["pikora", "story", "title-picture", *inputs, "out"]
    parser = argparse.ArgumentParser()
    for option in options:
        parser.add_argument(f"--{option}", required=True)
    if len(scenarios) > 1:
        parser.add_argument("scenario", choices=list(scenarios))
    args = parser.parse_args()
    for option in options:
        name = option.replace("-", "_")
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if len(scenarios) == 1:
        args.scenario = next(iter(scenarios))

    if os.environ.get("PIKORA_SESSION") != "1":
        print("SKIP: runs only inside tests/session (X server, window manager, sound server)")
        return SKIP
    for variable in needs:
        if not os.environ.get(variable):
            print(f"FAIL: {variable} is not set inside the session")
            return 1
    args.out = os.path.join(args.out, args.scenario)
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    started = time.monotonic()
    desk = None
    try:
        desk = Desktop(args.out)
        scenarios[args.scenario](args, desk)
    except Skip as skip:
        print(f"SKIP: {skip}")
        return SKIP
    except Failure as failure:
        for program in programs:
            code = getattr(program, "code", program.process.poll())
            if code is not None and code != 0:
                print(f"FAIL: the program ended with code {code} (a signal if negative)")
        try:
            desk.save(desk.screenshot(), "failure.png")
        except Exception:  # the failure may be the display itself
            pass
        print(f"FAIL: {failure}")
        print(f"screenshots and logs: {args.out}")
        return 1
    log(f"PASS in {time.monotonic() - started:.0f} s; screenshots in {args.out}")
    return 0


def poll(check, timeout, failure, every=0.05):
    """The one way a driver waits for something to happen: asks check()
    every so often until it gives a true value, and returns that value.
    After timeout seconds raises Failure(failure), or Failure(failure())
    when failure is a function (to tell what was seen last). check may
    raise Failure itself, for a wait that can no longer succeed."""
    deadline = time.monotonic() + timeout
    while True:
        found = check()
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure(failure() if callable(failure) else failure)
        time.sleep(every)


def hold(check, seconds, failure, every=0.05):
    """For what must not happen: asks check() throughout the next seconds
    and raises Failure(failure) (or failure()) the first time it is false."""
    deadline = time.monotonic() + seconds
    while True:
        if not check():
            raise Failure(failure() if callable(failure) else failure)
        if time.monotonic() > deadline:
            return
        time.sleep(every)


def wait_until(t):
    """For what happens at a set time (a cut, the gap between two clicks)."""
    delay = t - time.monotonic()
    if delay > 0:
        time.sleep(delay)


def process_status(pid):
    """(name, state, parent) of a process from /proc, or None once it has
    gone. The name may hold spaces and parentheses."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    fields = stat[stat.rindex(")") + 2:].split()
    return stat[stat.index("(") + 1:stat.rindex(")")], fields[0], int(fields[1])


def processes():
    """The numbers of the processes now running."""
    return [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]


def run(*args, check=True, input=None):
    result = subprocess.run(args, input=input, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(args)} failed ({result.returncode}): "
                      f"{result.stderr.decode(errors='replace').strip()}")
    return result.stdout


class Picture:
    """An RGB picture, 3 bytes per pixel, rows top to bottom."""

    def __init__(self, width, height, data):
        assert len(data) == width * height * 3
        self.width, self.height, self.data = width, height, bytes(data)

    @staticmethod
    def from_ppm(raw):
        # P6 header: magic, width, height, maxval, each followed by white space.
        fields = []
        pos = 0
        while len(fields) < 4:
            while raw[pos:pos + 1].isspace():
                pos += 1
            if raw[pos:pos + 1] == b"#":
                pos = raw.index(b"\n", pos) + 1
                continue
            end = pos
            while not raw[end:end + 1].isspace():
                end += 1
            fields.append(raw[pos:end])
            pos = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise Failure(f"unexpected picture format {fields}")
        width, height = int(fields[1]), int(fields[2])
        return Picture(width, height, raw[pos + 1:pos + 1 + width * height * 3])

    @staticmethod
    def load(path, size=None, crop=None):
        """A picture file decoded by ImageMagick, optionally stretched to
        size = (w, h) and then cut to crop = (x, y, w, h)."""
        args = ["convert", path, "-alpha", "off", "-depth", "8"]
        if size:
            args += ["-resize", f"{size[0]}x{size[1]}!"]
        if crop:
            args += ["-crop", f"{crop[2]}x{crop[3]}+{crop[0]}+{crop[1]}", "+repage"]
        return Picture.from_ppm(run(*args, "ppm:-"))

    def crop(self, x, y, width, height):
        if x < 0 or y < 0 or x + width > self.width or y + height > self.height:
            raise Failure(f"region {width}x{height}+{x}+{y} lies outside the {self.width}x{self.height} picture")
        rows = []
        for row in range(y, y + height):
            start = (row * self.width + x) * 3
            rows.append(self.data[start:start + width * 3])
        return Picture(width, height, b"".join(rows))

    def pixel(self, x, y):
        start = (y * self.width + x) * 3
        return tuple(self.data[start:start + 3])

    def difference(self, other, step=1):
        """Mean absolute difference per colour channel, 0 to 255; with step > 1
        only every step-th pixel of every step-th row, a cheaper estimate."""
        if (self.width, self.height) != (other.width, other.height):
            raise Failure(f"cannot compare {self.width}x{self.height} with {other.width}x{other.height}")
        if step == 1:
            return sum(map(abs, map(operator.sub, self.data, other.data))) / len(self.data)
        total = count = 0
        stride = self.width * 3
        for row in range(0, self.height, step):
            start = row * stride
            a = [self.data[i:i + 3] for i in range(start, start + stride, 3 * step)]
            b = [other.data[i:i + 3] for i in range(start, start + stride, 3 * step)]
            a, b = b"".join(a), b"".join(b)
            total += sum(map(abs, map(operator.sub, a, b)))
            count += len(a)
        return total / count

    def share_of(self, colour, tolerance=8, step=1):
        """The share of pixels within tolerance of colour on every channel
        (of every step-th pixel of every step-th row)."""
        r, g, b = colour
        data, stride = self.data, self.width * 3
        hits = total = 0
        for row in range(0, self.height, step):
            start = row * stride
            for i in range(start, start + stride, 3 * step):
                total += 1
                if abs(data[i] - r) <= tolerance and abs(data[i + 1] - g) <= tolerance and abs(data[i + 2] - b) <= tolerance:
                    hits += 1
        return hits / total

    def share_where(self, test):
        """The share of pixels whose (r, g, b) passes test."""
        data = self.data
        hits = sum(1 for i in range(0, len(data), 3) if test(data[i], data[i + 1], data[i + 2]))
        return hits / (self.width * self.height)

    def save(self, path):
        header = f"P6\n{self.width} {self.height}\n255\n".encode()
        run("convert", "ppm:-", path, input=header + self.data)


class Desktop:
    """The X display of the session, as the test's person uses it."""

    def __init__(self, shots_dir):
        if not os.environ.get("DISPLAY"):
            raise Failure("DISPLAY is not set")
        self.shots_dir = shots_dir
        self._last_click = None
        os.makedirs(shots_dir, exist_ok=True)
        run("xdpyinfo")
        if b"window id" not in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False):
            raise Failure("no window manager is running")

    # Windows -------------------------------------------------------------

    def windows(self, title):
        """Visible top-level windows whose title is exactly title."""
        out = run("xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$", check=False)
        return [int(w) for w in out.split()]

    def wait_window(self, title, timeout=10.0):
        found = poll(lambda: self.windows(title), timeout,
                     f'no window titled "{title}" appeared within {timeout:.0f} s')
        return found[0]

    def wait_no_window(self, title, timeout=5.0, window=None):
        """Until no window titled title is visible, or only until the given
        one of them has gone (another box with the same title may follow)."""
        def gone():
            found = self.windows(title)
            return not found or (window is not None and window not in found)

        poll(gone, timeout, f'the window titled "{title}" is still there after {timeout:.0f} s')

    def wait_settled(self, window, timeout=60.0):
        """Until the window is framed and its client area has been painted: two
        screenshots in a row show it the same, and not all in one colour (an
        unpainted window). Returns the last screenshot of it."""
        shots = [None]

        def settled():
            try:
                self.frame_extents(window)
                shot = self.grab(window)
            except Failure:
                shot = None
            previous, shots[0] = shots[0], shot
            if (shot is not None and previous is not None and shot.data == previous.data
                    and shot.data.count(shot.data[:3]) * 3 < len(shot.data)):
                return shot
            return None

        return poll(settled, timeout, f"window {window} was not framed and painted within {timeout:.0f} s")

    def expect_window_stays(self, title, seconds, window=None):
        """The window titled title (or the given one of them) stays on the
        screen throughout the next seconds: for checks that something does
        not happen."""
        def there():
            found = self.windows(title)
            return found and (window is None or window in found)

        hold(there, seconds, f'the window titled "{title}" went away')

    def client_geometry(self, window):
        """(x, y, width, height) of the window's client area on the screen."""
        out = run("xwininfo", "-id", str(window)).decode()
        values = {}
        for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                           ("w", "Width"), ("h", "Height")):
            match = re.search(rf"{label}:\s+(-?\d+)", out)
            if not match:
                raise Failure(f"xwininfo gave no {label} for window {window}")
            values[key] = int(match.group(1))
        return values["x"], values["y"], values["w"], values["h"]

    def _property(self, window, name):
        return run("xprop", "-id", str(window), name, check=False).decode()

    def frame_extents(self, window):
        """(left, right, top, bottom) of the frame the window manager drew."""
        out = self._property(window, "_NET_FRAME_EXTENTS")
        numbers = [int(n) for n in re.findall(r"\d+", out.split("=", 1)[-1])]
        if "=" not in out or len(numbers) != 4:
            raise Failure(f"window {window} has no frame extents: {out.strip()}")
        return tuple(numbers)

    def allowed_actions(self, window):
        out = self._property(window, "_NET_WM_ALLOWED_ACTIONS")
        if "=" not in out:
            raise Failure(f"the window manager lists no allowed actions for window {window}")
        return {a.strip().removeprefix("_NET_WM_ACTION_") for a in out.split("=", 1)[1].split(",")}

    def motif_hints(self, window):
        out = self._property(window, "_MOTIF_WM_HINTS")
        if "=" not in out:
            return None
        return [int(n, 16) for n in re.findall(r"0x[0-9a-fA-F]+", out.split("=", 1)[1])]

    def request_close(self, window):
        """The window manager's close request (_NET_CLOSE_WINDOW), as its
        task-bar entry's Close command sends it."""
        run("wmctrl", "-i", "-c", hex(window))

    # Input ---------------------------------------------------------------

    # Two clicks on one spot closer together than this are a double-click
    # (Qt's interval is 400 ms when no XSETTINGS manager says otherwise, and
    # the session has none); separate clicks are kept further apart.
    DOUBLE_CLICK_GAP = 0.5

    def click(self, window, x, y):
        """A left click at (x, y) inside the window's client area. Returns
        the time just before it was sent."""
        return self.click_spaced((window, x, y), lambda: run(
            "xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1"))

    def click_spaced(self, spot, send):
        """Sends a click on spot by send(), a second one on the same spot only
        DOUBLE_CLICK_GAP after the first. Returns the time just before it was
        sent."""
        if self._last_click and self._last_click[0] == spot:
            wait_until(self._last_click[1] + self.DOUBLE_CLICK_GAP)
        sent = time.monotonic()
        send()
        self._last_click = (spot, sent)
        return sent

    # Qt's double-click interval: a second press within it is a double-click.
    DOUBLE_CLICK_INTERVAL = 0.4

    def double_click(self, window, x, y):
        """Two clicks sent straight after one another. Returns how long
        sending took: both presses came within that time of each other, so
        only when it is under DOUBLE_CLICK_INTERVAL are they sure to be a
        double-click (a busy machine may hold up the second)."""
        sent = time.monotonic()
        run("xdotool", "mousemove", "--window", str(window), str(x), str(y),
            "click", "--repeat", "2", "--delay", "1", "1")
        self._last_click = ((window, x, y), sent)
        return time.monotonic() - sent

    def click_screen(self, x, y):
        run("xdotool", "mousemove", str(x), str(y), "click", "1")

    def park_mouse(self):
        # Away from every window, so that no hover look sits in a screenshot.
        run("xdotool", "mousemove", "1270", "10")

    def key(self, window, name):
        """A key press given to the window that has the focus, after making
        sure that it is the expected one. Returns the time just before it
        was sent."""
        focus = [None]

        def focused():
            focus[0] = int(run("xdotool", "getwindowfocus").split()[0])
            return focus[0] == window or self._is_child(window, focus[0])

        poll(focused, 3.0, lambda: f"window {window} did not get the keyboard focus (focus is on {focus[0]})")
        sent = time.monotonic()
        run("xdotool", "key", name)
        return sent

    def _is_child(self, window, other):
        out = run("xwininfo", "-children", "-id", str(window), check=False).decode()
        return hex(other) in out

    # Pictures ------------------------------------------------------------

    def screenshot(self):
        return Picture.from_ppm(run("import", "-window", "root", "-depth", "8", "ppm:-"))

    def grab(self, window, x=0, y=0, width=None, height=None):
        """A region of the window's client area as it appears on the screen."""
        cx, cy, cw, ch = self.client_geometry(window)
        return self.screenshot().crop(cx + x, cy + y, width or cw, height or ch)

    def save(self, picture, name):
        path = os.path.join(self.shots_dir, name)
        picture.save(path)
        return path
