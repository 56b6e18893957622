#!/usr/bin/python3
"""The title-bar check of the accessibility tests (a11y.expect_whole_caption)
against windows of a known width: the caption "PIKORA!" fits and must pass,
a caption too long for the title bar is cut by the window manager and must
fail. The windows are xmessage's.

    caption_check.py --pikora BIN --story DIR --title-picture BMP --out DIR

(the program, the story and the title picture are not used: the one command
line of every end-to-end driver).

Needs tests/session (PIKORA_SESSION=1); skips (77) without it.
"""

import subprocess
import sys

from desktop import Failure, drive
from e2e import BOX, log
from a11y import expect_whole_caption

WIDTH = 320
# (caption, whether it fits): beside the icon and the buttons a 320-pixel
# title bar has room for "PIKORA!" (52 px in the title font), not for six of them.
CASES = [(BOX, True), (" ".join([BOX] * 6), False)]


def check(desk, caption, fits, width=WIDTH):
    name = f"caption-{'fits' if fits else 'cut'}"
    program = subprocess.Popen(["xmessage", "-title", caption, "-geometry", f"{width}x60+200+200", "."],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = desk.wait_window(caption)
        desk.wait_settled(window)
        actual = desk.client_geometry(window)[2]
        if actual != width:
            raise Failure(f"{name}: the window is {actual} px wide, not {width}")
        try:
            expect_whole_caption(desk, window, name, caption)
        except Failure as failure:
            if fits:
                raise
            log(f"{name}: caught as it should be: {failure}")
            return
        if not fits:
            raise Failure(f"{name}: {caption!r} cannot fit a title bar {width} px wide, and the check passed it")
        log(f"{name}: passed, as it should")
    finally:
        program.kill()
        program.wait()
        desk.wait_no_window(caption)


def run_cases(args, desk):
    for caption, fits in CASES:
        check(desk, caption, fits)


if __name__ == "__main__":
    sys.exit(drive({"caption": run_cases}))
