"""Starts the program with accessibility on and waits until its main window
shows in the accessibility tree read with pyatspi: proof that the session's
accessibility bus serves both ends.

    a11y-probe.py PIKORA STORY_DIR
"""
import os
import subprocess
import sys
import time

import pyatspi


def windows():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None:
            continue
        for window in app:
            if window is not None:
                yield app.name, window.name


def main():
    pikora, story = (os.path.abspath(a) for a in sys.argv[1:3])
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    program = subprocess.Popen([pikora], cwd=story, env=env)
    try:
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if program.poll() is not None:
                print(f"FAIL: the program ended with code {program.returncode}")
                return 1
            found = list(windows())
            if ("pikora", "ルミカータ") in found:
                print("a11y: pikora's window ルミカータ is in the accessibility tree")
                return 0
            time.sleep(0.1)
        print(f"FAIL: no window of pikora in the accessibility tree within 30 s: {found}")
        return 1
    finally:
        program.terminate()
        program.wait()


if __name__ == "__main__":
    sys.exit(main())
