#!/usr/bin/env python3
"""ルミカータ's task-bar entry: the real program in the session's X server,
its main window's X11 properties read with xprop.

    taskbar.py --pikora BIN --story DIR --title-picture BMP --desktop-entry FILE --out DIR

  - the icon name, which task bars and docks show, is "PIKORA!" in both its
    ICCCM (WM_ICON_NAME) and its EWMH (_NET_WM_ICON_NAME, UTF-8) forms;
  - the title bar keeps "ルミカータ" (WM_NAME and _NET_WM_NAME);
  - the window class is the desktop entry's name and its StartupWMClass, and
    the entry's Name is the icon name;
  - all of it still holds after the help window was opened and closed over
    the main window.

Needs tests/session (PIKORA_SESSION=1); skips (77) without it.
"""

import os
import re
import subprocess
import sys

from desktop import Failure, drive, log

MAIN = "ルミカータ"
ENTRY = "PIKORA!"


def properties(window):
    """The text properties of a window: name -> (type, [strings])."""
    # xprop prints text in the locale's character set: UTF-8 whatever the caller's.
    result = subprocess.run(["xprop", "-id", str(window), "WM_NAME", "_NET_WM_NAME", "WM_ICON_NAME",
                             "_NET_WM_ICON_NAME", "WM_CLASS"], env=dict(os.environ, LC_ALL="C.UTF-8"),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise Failure(f"xprop failed: {result.stderr.decode(errors='replace').strip()}")
    out = result.stdout.decode()
    found = {}
    for line in out.splitlines():
        match = re.match(r"(\w+)\((\w+)\) = (.*)$", line)
        if match:
            found[match.group(1)] = (match.group(2), re.findall(r'"((?:[^"\\]|\\.)*)"', match.group(3)))
    return found


def desktop_entry(path):
    values, group = {}, None
    with open(path, encoding="utf-8") as entry:
        for line in entry:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                values[key] = value
    return values


def check(window, entry, name, when):
    found = properties(window)
    log(f"{when}: " + "; ".join(f"{k}({t}) {v}" for k, (t, v) in sorted(found.items())))
    want = {
        "WM_ICON_NAME": ("STRING", [ENTRY]),
        "_NET_WM_ICON_NAME": ("UTF8_STRING", [ENTRY]),
        "_NET_WM_NAME": ("UTF8_STRING", [MAIN]),
        "WM_CLASS": ("STRING", [name, entry.get("StartupWMClass", "")]),
    }
    problems = [f"{key} is {found.get(key)}, not {value}" for key, value in want.items() if found.get(key) != value]
    # WM_NAME's type is Qt's choice (COMPOUND_TEXT for Japanese); its text is the title.
    if found.get("WM_NAME", (None, []))[1] != [MAIN]:
        problems.append(f"WM_NAME is {found.get('WM_NAME')}, not {MAIN}")
    if problems:
        raise Failure(f"{when}: " + "; ".join(problems))


def taskbar(args, desk):
    entry = desktop_entry(args.desktop_entry)
    # The entry's file name, less ".desktop" (and ".in" in the source tree).
    name = os.path.basename(args.desktop_entry).split(".desktop")[0]
    if entry.get("Name") != ENTRY:
        raise Failure(f"the desktop entry's Name is {entry.get('Name')}, not {ENTRY}")
    if entry.get("StartupWMClass") != name:
        raise Failure(f"the desktop entry's StartupWMClass is {entry.get('StartupWMClass')}, "
                      f"not its own name {name}")
    process = None
    try:
        with open(os.path.join(args.out, "pikora.log"), "wb") as output:
            process = subprocess.Popen([args.pikora], cwd=args.story, env=dict(os.environ, QT_QPA_PLATFORM="xcb"),
                                       stdout=output, stderr=subprocess.STDOUT)
            window = desk.wait_window(MAIN, timeout=15)
            check(window, entry, name, "shown")

            _, _, width, height = desk.client_geometry(window)
            desk.click(window, width // 2, height - 13)  # Help
            help_window = desk.wait_window("ヘルプ")
            desk.key(help_window, "Return")
            desk.wait_no_window("ヘルプ")
            check(window, entry, name, "after the help window")

            desk.save(desk.screenshot(), "taskbar.png")
            desk.request_close(window)
            try:
                code = process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                raise Failure("the program did not end within 5 s of the close request") from None
            if code != 0:
                raise Failure(f"the program ended with code {code}")
    finally:
        if process and process.poll() is None:
            process.kill()
            process.wait()
    log(f"the task-bar entry is named {ENTRY}, the title bar {MAIN}, the class {name}")


if __name__ == "__main__":
    sys.exit(drive({"taskbar": taskbar}, inputs=("desktop-entry",)))
