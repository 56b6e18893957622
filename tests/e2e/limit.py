#!/usr/bin/env python3
"""ルミカータ end to end with every picture at the size limit: the sample
story's voices and text, and ten pictures of 8192 x 4096 pixels at 24 bits
(32 Mpx, the most a picture may have), written when the test runs. The real
program starts on it in the session's X server and is clicked through the
story to its ending and Back and through the help windows (the world view
and the version window show pictures too), while the window manager's ping
asks it every 20 ms whether it answers (pikora-wm-ping).

    limit.py --pikora BIN --wm-ping BIN --story DIR --title-picture BMP --out DIR

No click may keep the window from answering for more than a second of
wall-clock time; the scene or window it leads to must then show. Left out of
that second is only what other programs' work held a ping up (the kernel's
run-queue delay: the program's main thread, and the X server and the probe
while that thread was idle, ready to run but waiting for a processor), never
the main thread's own time on a processor: a test on a machine busy with
other work measures the program, not the load. Each click is measured until
the window answers promptly again; the screenshots that check what it shows
come after, as they hold the X server up (wmping.Spans). Reports start-up time, each
click's longest unanswered ping with and without that delay, and the peak
resident memory.

The pictures share three contents (red, green, blue), hard-linked to the ten
names so that no two scenes in a row look alike and the folder takes 288 MiB,
not 960; the program opens and reads each name as a file of its own.

Needs tests/session (PIKORA_SESSION=1); skips (77) without it.
"""

import contextlib
import os
import shutil
import struct
import sys
import tempfile
import time

from desktop import Failure, drive, poll
from e2e import ABOUT, HELP, MAIN, WORLD, MainWindow, Program, log
from wmping import watched

WIDTH, HEIGHT = 8192, 4096  # 2^25 pixels
# The longest a click may keep the window from answering.
FREEZE_BOUND = 1.0
RED, GREEN, BLUE = (200, 40, 40), (40, 160, 40), (40, 40, 200)
# Colours by name; consecutive scenes differ (the ending alternates 1 and 2).
PICTURES = {"s_1.bmp": RED, "s_2.bmp": GREEN, "s_3.bmp": BLUE, "d_1.bmp": RED, "d_2.bmp": GREEN,
            "eat.bmp": BLUE, "1.bmp": RED, "2.bmp": GREEN, "start.bmp": BLUE, "ver.bmp": RED}
ROWS = ["s_1.bmp", "s_2.bmp", "s_3.bmp", "d_1.bmp", "d_2.bmp", "eat.bmp"]


def write_bitmap(path, colour):
    """An uncompressed 24-bit picture of WIDTH x HEIGHT in one colour."""
    row = bytes((colour[2], colour[1], colour[0])) * WIDTH  # no padding: a multiple of 4
    size = 54 + len(row) * HEIGHT
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", size, 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(row) * HEIGHT, 2835, 2835, 0, 0))
        block = row * 256
        for _ in range(HEIGHT // 256):
            f.write(block)


def resident(pid):
    """(peak, now) resident memory of the process, in MiB."""
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmHWM", "VmRSS"):
                values[key] = int(value.split()[0]) / 1024
    return values["VmHWM"], values["VmRSS"]


def expect_colour(main, colours, what, timeout=10.0):
    """The area above the bar shows one of the colours all over; returns it."""
    last = [None]

    def shown():
        last[0] = area = main.area()
        return next((colour for colour in colours if area.share_of(colour, step=4) > 0.99), None)

    def failure():
        shot = main.desk.save(last[0], f"{what}.png")
        return f"{what}: the area above the bar is not all {' or '.join(map(str, colours))}, see {shot}"

    return poll(shown, timeout, failure, every=0.2)


def expect_window_colour(desk, title, box, colour, timeout=10.0):
    """The window titled title shows colour all over box (x, y, width, height
    of its client area); returns the window."""
    window = desk.wait_window(title, timeout=timeout)
    last = [None]

    def shown():
        last[0] = desk.grab(window, *box)
        return last[0].share_of(colour, step=2) > 0.99

    def failure():
        shot = desk.save(last[0], f"limit-{title}.png")
        return f"the window {title} does not show {colour} all over {box}, see {shot}"

    poll(shown, timeout, failure, every=0.2)
    return window


def run_scenario(args, desk):
    with contextlib.ExitStack() as stack:
        tmp = tempfile.mkdtemp(prefix="pikora-e2e-limit-")
        stack.callback(shutil.rmtree, tmp, ignore_errors=True)
        folder = os.path.join(tmp, "story")
        os.makedirs(folder)
        for name in os.listdir(args.story):
            if not name.endswith(".bmp"):
                shutil.copy(os.path.join(args.story, name), folder)
        written = time.monotonic()
        contents = {}
        for name, colour in PICTURES.items():
            if colour not in contents:
                contents[colour] = os.path.join(tmp, f"{len(contents)}.bmp")
                write_bitmap(contents[colour], colour)
            os.link(contents[colour], os.path.join(folder, name))
        log(f"ten pictures of {WIDTH} x {HEIGHT} at 24 bits written in {time.monotonic() - written:.1f} s")

        started = time.monotonic()
        program = Program(args.pikora, folder, os.path.join(args.out, "limit.log"))
        stack.callback(program.stop)
        window = desk.wait_window(MAIN, timeout=30)
        mapped = time.monotonic()
        if program.process.poll() is not None:
            raise Failure("the program ended during start-up")
        pings, run_queue = stack.enter_context(watched(args.wm_ping, window, program.process.pid))
        pings.wait_quiet(mapped)
        answering = pings.first_answer()
        log(f"start-up: the window shown after {1000 * (mapped - started):.0f} ms, "
            f"answering after {1000 * (answering - started):.0f} ms")
        desk.park_mouse()
        main = MainWindow(desk, window, story=None)

        freezes = []

        def step(what, action, check, settle=0.0):
            """action, then, once the window answers promptly again, check
            (its screenshots left out of the measure: wmping.Spans); the
            longest the window went without answering until then. settle:
            how long after the click the program is still at work."""
            clicked = time.monotonic()
            action()
            pings.wait_quiet(clicked + settle)
            done = time.monotonic()
            check()
            freeze = pings.longest_wait(clicked, done, run_queue)
            freezes.append((what, freeze))
            log(f"{what}: the longest unanswered ping {1000 * pings.longest_wait(clicked, done):.0f} ms, "
                f"{1000 * freeze:.0f} ms less what other programs held it up "
                f"({1000 * run_queue.delay(clicked, done):.0f} ms held up by other programs over the click)")

        def ending():
            # Each of its two frames drawn once at least.
            shown = expect_colour(main, [PICTURES["1.bmp"], PICTURES["2.bmp"]], "limit-ending")
            expect_colour(main, [PICTURES["2.bmp" if shown == PICTURES["1.bmp"] else "1.bmp"]], "limit-ending-other")

        for name in ROWS:
            step(f"Next to {name}", main.click_next, lambda: expect_colour(main, [PICTURES[name]], f"limit-{name}"))
        # The ending's two frames are first drawn one and two seconds after
        # the click, each stretched from its whole picture.
        step("Next to the ending", main.click_next, ending, settle=2.1)
        step("Back to start.bmp", main.click_back,
             lambda: expect_colour(main, [PICTURES["start.bmp"]], "limit-back"))

        # The help windows: the world view shows s_1.bmp at its own size, the
        # version window ver.bmp scaled to 73 x 65.
        found = {}
        step("Help", main.click_help, lambda: found.update(help=desk.wait_window(HELP)))
        step("the world view", lambda: desk.click(found["help"], 60, 28),
             lambda: found.update(world=expect_window_colour(desk, WORLD, (0, 0, 305, 209), PICTURES["s_1.bmp"])))
        step("closing the world view", lambda: desk.request_close(found["world"]),
             lambda: desk.wait_no_window(WORLD, window=found["world"]))
        step("the version window", lambda: desk.click(found["help"], 60, 108),
             lambda: found.update(about=expect_window_colour(desk, ABOUT, (19, 19, 73, 65), PICTURES["ver.bmp"])))
        step("closing the version window", lambda: desk.key(found["about"], "Return"),
             lambda: desk.wait_no_window(ABOUT, window=found["about"]))
        step("OK on the help window", lambda: desk.click(found["help"], 272, 108),
             lambda: desk.wait_no_window(HELP, window=found["help"]))
        peak, now = resident(program.process.pid)
        log(f"resident memory: peak {peak:.0f} MiB, {now:.0f} MiB at the end")

        asked = time.monotonic()
        desk.request_close(window)
        program.wait_exit(10)
        log(f"closed {1000 * (time.monotonic() - asked):.0f} ms after the request")

        slow = [f"{what} ({1000 * freeze:.0f} ms)" for what, freeze in freezes if freeze > FREEZE_BOUND]
        if slow:
            raise Failure(f"the window went without answering for more than {FREEZE_BOUND:.0f} s on: "
                          + ", ".join(slow))


if __name__ == "__main__":
    sys.exit(drive({"limit": run_scenario}, inputs=("wm-ping",)))
