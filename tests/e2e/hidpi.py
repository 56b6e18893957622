#!/usr/bin/env python3
"""ルミカータ at device pixel ratios 1.5 and 2: the real program in an X server
with a 2560 x 2048 screen (tests/session with PIKORA_SESSION_SCREEN), once at
ratio 1 and then at higher ratios, asked for both ways a desktop asks for
them: Qt's QT_SCALE_FACTOR, and the X resource Xft.dpi (144 or 192) that
desktops set on the X server.

    hidpi.py --pikora BIN --story DIR --title-picture BMP --out DIR

At each ratio every window and box is opened, measured on the X server and
photographed:
  - each window's client area is its designed size times the ratio, and each
    message box its size at ratio 1 times the ratio;
  - each frame stands at its designed position times the ratio, or centred by
    the same rule as at ratio 1, reckoned in the screen's pixels; a version
    window that was closed opens again where it was;
  - the bar's bold captions have the ink of ratio 1 per unit of area: bold
    stays bold (a caption drawn in the regular weight has about 0.6 of it);
  - at ratio 2, every window looks like its ratio-1 screenshot scaled, and
    the scene is drawn from the full picture: nearer to the picture stretched
    to the screen's pixels than a doubled ratio-1 screenshot is.

Needs tests/session (PIKORA_SESSION=1); skips (77) without it.
"""

import os
import subprocess
import sys

from desktop import Failure, Picture, drive, log, poll, run

SCREEN = (2560, 2048)

MAIN = "ルミカータ"
BOX = "PIKORA!"
HELP = "ヘルプ"
WORLD = "世界観"
ABOUT = "バージョン情報"

# Designed client sizes and frame positions at ratio 1 (None: centred).
DESIGN = {
    "main": ((304, 226), (232, 112)),
    "help": ((344, 130), (328, 128)),
    "world": ((560, 210), (208, 120)),
    "about": ((320, 170), None),
}
BAR = 25
# The captions of the bar at start, by their panels: (left, width) at ratio 1
# inside the bar, Back hidden: Exit at Help's left end, Help, and Next.
CAPTIONS = {"終了": (2, 40), "ヘルプ": (42, 174), "次→": (217, 86)}

# Ratio 2 against ratio 1 in blocks of 4 x 4 ratio-1 pixels: 0.4 to 1.7 as
# the windows are drawn now; a missing or misplaced part differs by more.
LOOK_TOLERANCE = 2.5
# Bold at ratio 1 has 1.6 times the ink of regular; drawn bold at a higher
# ratio a caption has at least this share of ratio 1's ink per unit of area
# (before the captions were drawn in the screen's pixels: 0.83 at ratio 2).
BOLD_SHARE = 0.95
SCENE_TOLERANCE = 8.0


class Setting:
    """How the ratio is asked for: an environment variable or Xft.dpi."""

    def __init__(self, name, ratio, env=None, xft_dpi=None):
        self.name, self.ratio, self.env, self.xft_dpi = name, ratio, env or {}, xft_dpi

    def apply(self):
        # The X resources Qt reads its Xft.dpi from; a desktop writes them with xrdb.
        run("xprop", "-root", "-remove", "RESOURCE_MANAGER")
        if self.xft_dpi:
            run("xprop", "-root", "-format", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                f"Xft.dpi:\t{self.xft_dpi}\n")

    def environment(self):
        env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        for name in ("QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI", "QT_ENABLE_HIGHDPI_SCALING",
                     "QT_SCALE_FACTOR_ROUNDING_POLICY"):
            env.pop(name, None)
        env.update(self.env)
        return env


SETTINGS = [
    Setting("ratio1", 1.0),
    Setting("scale2", 2.0, env={"QT_SCALE_FACTOR": "2"}),
    Setting("xft192", 2.0, xft_dpi=192),
    Setting("xft144", 1.5, xft_dpi=144),
]


class Walk:
    """One run of the program through every window, at one setting."""

    def __init__(self, args, desk, setting):
        self.args, self.desk, self.setting, self.r = args, desk, setting, setting.ratio
        self.geometry = {}  # name: (frame x, frame y, client w, client h, extents)
        self.shots = {}  # name: client area as the screen shows it
        self.problems = []

    def px(self, value):
        return int(round(value * self.r))

    def measure(self, name, window):
        x, y, w, h = self.desk.client_geometry(window)
        extents = self.desk.frame_extents(window)
        self.geometry[name] = (x - extents[0], y - extents[2], w, h, extents)
        self.shots[name] = self.desk.wait_settled(window)
        self.desk.save(self.shots[name], f"{self.setting.name}-{name}.png")

    def open(self, title):
        window = self.desk.wait_window(title)
        self.desk.park_mouse()
        return window

    def run(self):
        self.setting.apply()
        log_path = os.path.join(self.args.out, f"{self.setting.name}.log")
        with open(log_path, "wb") as output:
            process = subprocess.Popen([self.args.pikora], cwd=self.args.story, env=self.setting.environment(),
                                       stdout=output, stderr=subprocess.STDOUT)
            try:
                self._walk(process)
                code = process.wait(timeout=5)
                if code != 0:
                    raise Failure(f"{self.setting.name}: the program ended with code {code}")
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()

    def _walk(self, process):
        desk, px = self.desk, self.px
        main = desk.wait_window(MAIN, timeout=15)
        if process.poll() is not None:
            raise Failure(f"{self.setting.name}: the program ended during start-up")
        desk.park_mouse()
        self.measure("main", main)
        _, _, width, height, _ = self.geometry["main"]
        bar_y = height - px(BAR) // 2

        # The first scene, drawn over the area above the bar.
        desk.click(main, width - px(44), bar_y)
        title = self.shots["main"].crop(0, 0, width, height - px(BAR))
        poll(lambda: desk.grab(main, 0, 0, width, height - px(BAR)).difference(title, step=4) >= 20, 5,
             f"{self.setting.name}: Next did not show the first scene")
        self.measure("scene", main)

        desk.click(main, (px(42) + width - px(87)) // 2, bar_y)
        help_window = self.open(HELP)
        self.measure("help", help_window)
        desk.click(help_window, px(60), px(28))
        world = self.open(WORLD)
        self.measure("world", world)
        desk.request_close(world)
        desk.wait_no_window(WORLD)

        desk.click(help_window, px(40), px(68))
        box = self.open(BOX)
        self.measure("how-to-play", box)
        desk.key(box, "Escape")
        desk.wait_no_window(BOX)

        desk.click(help_window, px(60), px(108))
        about = self.open(ABOUT)
        self.measure("about", about)
        desk.key(about, "Return")
        desk.wait_no_window(ABOUT)
        # Opened again, it stands where it was.
        desk.click(help_window, px(60), px(108))
        about = self.open(ABOUT)
        x, y, _, _ = desk.client_geometry(about)
        left, _, top, _ = desk.frame_extents(about)
        if (x - left, y - top) != self.geometry["about"][:2]:
            self.problems.append(f"the version window opened again at {x - left},{y - top}, "
                                 f"not where it was, {self.geometry['about'][:2]}")
        desk.key(about, "Return")
        desk.wait_no_window(ABOUT)

        desk.click(help_window, px(272), px(108))
        desk.wait_no_window(HELP)
        desk.click(main, px(21), bar_y)
        box = self.open(BOX)
        self.measure("farewell", box)
        desk.key(box, "Return")


# Checks -----------------------------------------------------------------------

def check_geometry(walk, reference):
    """Sizes and positions in the X screen's pixels, against the design."""
    r, problems = walk.r, []
    for name, (x, y, w, h, extents) in walk.geometry.items():
        if name == "scene":
            continue
        left, right, top, bottom = extents
        outer_w, outer_h = w + left + right, h + top + bottom
        if name in DESIGN:
            (dw, dh), position = DESIGN[name]
            want_size = (round(dw * r), round(dh * r))
            if position:
                want_position = (round(position[0] * r), round(position[1] * r))
            else:  # the version window: (screen - window) div 2, never negative
                want_position = (max(0, (SCREEN[0] - outer_w) // 2), max(0, (SCREEN[1] - outer_h) // 2))
        else:  # a message box: screen div 2 - box div 2, its size that at ratio 1 times the ratio
            rw, rh = reference.geometry[name][2:4]
            want_size = (rw * r, rh * r)
            want_position = (SCREEN[0] // 2 - outer_w // 2, SCREEN[1] // 2 - outer_h // 2)
        # At 1.5 a box's size at ratio 1 times the ratio may be half a pixel.
        # A message box has no designed size: it is as wide as its text and
        # Qt's style margins, which at a fractional ratio (Xft.dpi 144) are
        # each rounded to whole pixels of their own, so there it may come out
        # one of Qt's pixels (1.5 of the screen's) narrower or wider.
        slack = r if name not in DESIGN and r % 1 != 0 else 0
        if abs(w - want_size[0]) > max(slack, want_size[0] % 1 != 0) or \
                abs(h - want_size[1]) > max(slack, want_size[1] % 1 != 0):
            problems.append(f"{name}: client area {w}x{h}, not {want_size[0]:g}x{want_size[1]:g}")
        if (x, y) != want_position:
            problems.append(f"{name}: frame at {x},{y}, not {want_position[0]},{want_position[1]}")
        log(f"{walk.setting.name}: {name:12s} frame at {x},{y}, client {w}x{h}, frame extents {extents}")
    return problems


def caption_ink(walk):
    """Ink of each bar caption per unit of area at ratio 1: the darkness below
    the button face, summed inside the panel less its bevels."""
    r = walk.r
    shot = walk.shots["main"]
    bar_top = shot.height - walk.px(BAR)
    face = shot.pixel(walk.px(150), bar_top + walk.px(12))
    inks = {}
    for caption, (left, width) in CAPTIONS.items():
        x0, x1 = walk.px(left + 3), walk.px(left + width - 3)
        y0, y1 = bar_top + walk.px(4), bar_top + walk.px(BAR - 4)
        if caption == "次→":  # Next keeps 87 px at the bar's right
            x0, x1 = shot.width - walk.px(87 - 3), shot.width - walk.px(3)
        area = shot.crop(x0, y0, x1 - x0, y1 - y0)
        data = area.data
        ink = sum(max(0, face[0] - data[i]) + max(0, face[1] - data[i + 1]) + max(0, face[2] - data[i + 2])
                  for i in range(0, len(data), 3)) / 3
        inks[caption] = ink / (r * r)
    return inks


def check_bold(walk, reference):
    problems = []
    want, got = caption_ink(reference), caption_ink(walk)
    for caption in CAPTIONS:
        share = got[caption] / want[caption]
        log(f"{walk.setting.name}: caption {caption}: ink {got[caption]:.0f} per ratio-1 area, "
            f"{share:.2f} of ratio 1's {want[caption]:.0f}")
        if share < BOLD_SHARE:
            problems.append(f"the caption {caption} has {share:.2f} of its ink at ratio 1: it is not drawn bold")
    return problems


def doubled(picture):
    """A ratio-1 screenshot with each pixel made 2 x 2."""
    rows = []
    for y in range(picture.height):
        row = picture.data[y * picture.width * 3:(y + 1) * picture.width * 3]
        wide = b"".join(row[i:i + 3] * 2 for i in range(0, len(row), 3))
        rows.append(wide * 2)
    return Picture(picture.width * 2, picture.height * 2, b"".join(rows))


def blocks(picture, size):
    """The mean colour of each size x size block."""
    width, height, data, stride = picture.width // size, picture.height // size, picture.data, picture.width * 3
    out = bytearray()
    for by in range(height):
        rows = [data[(by * size + k) * stride:(by * size + k + 1) * stride] for k in range(size)]
        for bx in range(width):
            start = bx * size * 3
            for channel in range(3):
                total = sum(sum(row[start + channel:start + size * 3:3]) for row in rows)
                out.append((total + size * size // 2) // (size * size))
    return Picture(width, height, bytes(out))


def check_look(walk, reference):
    """At ratio 2 each window against its ratio-1 screenshot, in blocks of 4 x 4
    pixels at ratio 1 (8 x 8 at ratio 2): glyphs are drawn anew for the finer
    pixels and differ in their detail, but a part of a window that is missing,
    misplaced, of another colour or not scaled shows."""
    problems = []
    for name, shot in walk.shots.items():
        if name == "scene":
            continue  # a picture filtered from its full size; check_scene judges it
        ratio1 = reference.shots[name]
        if (ratio1.width * 2, ratio1.height * 2) != (shot.width, shot.height):
            continue  # check_geometry tells
        if name == "main":
            # Only the bar: the title picture is stretched over the outer width,
            # whose frame is not scaled; check_scene judges the pictures there.
            shot = shot.crop(0, shot.height - 2 * BAR, shot.width, 2 * BAR)
            ratio1 = ratio1.crop(0, ratio1.height - BAR, ratio1.width, BAR)
        difference = blocks(shot, 8).difference(blocks(ratio1, 4))
        log(f"{walk.setting.name}: {name} differs from ratio 1 by {difference:.2f} in 4 x 4 blocks")
        if difference > LOOK_TOLERANCE:
            path = walk.desk.save(doubled(reference.shots[name]), f"{walk.setting.name}-{name}-ratio1-doubled.png")
            problems.append(f"{name} does not look like ratio 1 scaled (difference {difference:.1f}, see {path})")
    return problems


def check_scene(walk, reference, story):
    """The scene is s_1.bmp stretched over the window's outer width in the
    screen's pixels, from the picture itself: nearer to it than ratio 1's
    screenshot doubled, which is all an upscaled copy could show."""
    x, y, w, h, (left, right, _, _) = walk.geometry["main"]
    area_h = h - walk.px(BAR)
    area = walk.shots["scene"].crop(0, 0, w, area_h)
    picture = Picture.load(os.path.join(story, "s_1.bmp"), (w + left + right, area_h), (0, 0, w, area_h))
    drawn = area.difference(picture)
    ref_w, ref_h = reference.geometry["main"][2:4]
    upscaled = doubled(reference.shots["scene"].crop(0, 0, ref_w, ref_h - BAR))
    if (upscaled.width, upscaled.height) != (w, area_h):
        return [f"the scene area is {w}x{area_h}, not twice ratio 1's"]
    copy = upscaled.difference(picture)
    walk.desk.save(picture, f"{walk.setting.name}-scene-reference.png")
    log(f"{walk.setting.name}: the scene differs from s_1.bmp stretched to {w + left + right}x{area_h} by "
        f"{drawn:.2f}; ratio 1 doubled differs by {copy:.2f}")
    problems = []
    if drawn > SCENE_TOLERANCE:
        problems.append(f"the scene does not show s_1.bmp (difference {drawn:.1f})")
    if drawn >= copy * 0.8:
        problems.append(f"the scene is no sharper than ratio 1 doubled ({drawn:.2f} against {copy:.2f}): "
                        "it is not drawn from the full picture")
    return problems


def walk_all(args, desk):
    screen = desk.screenshot()
    if (screen.width, screen.height) != SCREEN:
        raise Failure(f"the screen is {screen.width}x{screen.height}, not {SCREEN[0]}x{SCREEN[1]} "
                      "(PIKORA_SESSION_SCREEN for tests/session)")
    try:
        walks = []
        for setting in SETTINGS:
            walk = Walk(args, desk, setting)
            walk.run()
            walks.append(walk)
    finally:
        run("xprop", "-root", "-remove", "RESOURCE_MANAGER", check=False)
    reference, problems = walks[0], []
    problems += [f"ratio 1: {p}" for p in check_geometry(reference, reference) + reference.problems]
    for walk in walks[1:]:
        found = check_geometry(walk, reference) + check_bold(walk, reference) + walk.problems
        if walk.r == 2:
            found += check_look(walk, reference) + check_scene(walk, reference, args.story)
        problems += [f"{walk.setting.name} (ratio {walk.r:g}): {p}" for p in found]
    if problems:
        raise Failure("; ".join(problems))


if __name__ == "__main__":
    sys.exit(drive({"hidpi": walk_all}))
