"""The achievements' icons: 64 x 64, one flat colour on nothing, each achievement its own picture in
its own colour once unlocked and grey before ("<name>_un"); an achievement without its own icons
shows the plain medal "default"."""

import math
import os

from .formats import bitmap_bytes, write
from .pixels import TRANSPARENT, pixel


ACHIEVEMENT_GOLD, ACHIEVEMENT_GREY, FIRST_STEPS_GREEN = (224, 176, 64), (96, 96, 96), (48, 192, 80)


def medal_ring(x, y, inner, outer):
    d2 = (x - 31.5) ** 2 + (y - 31.5) ** 2
    return inner * inner <= d2 < outer * outer


def footprint(x, y, cx, cy, left):
    """A shoe print whose heel is below its toes, leaning a little to the right, the big toe on the
    inner side: the sole's ball, the heel apart from it, and four toes."""
    a = math.radians(15)
    dx, dy = x - cx, y - cy
    u = dx * math.cos(a) + dy * math.sin(a)
    v = -dx * math.sin(a) + dy * math.cos(a)
    if left:
        u = -u
    ball = (u / 4.6) ** 2 + ((v + 2.5) / 6.5) ** 2 < 1
    heel = ((u - 0.6) / 3.6) ** 2 + ((v - 8) / 3.4) ** 2 < 1
    toes = any(math.hypot(u - tu, v - tv) < r
               for tu, tv, r in ((-2.7, -13.6, 2.0), (0.3, -14.4, 1.4), (2.7, -13.4, 1.25), (4.6, -11.4, 1.1)))
    return ball or heel or toes


def bubbles(x, y):
    """Air bubbles rising from the bottom left over three waves: "Deep Breath"."""
    rings = any(r - 2 <= math.hypot(x - cx, y - cy) < r
                for cx, cy, r in ((24, 40, 7), (36, 27, 5.5), (27, 17, 4)))
    wave = 44 <= y < 50 and abs((y - 47) - 2.5 * math.sin((x - 14) / 36 * 3 * math.pi)) < 1.5 and 14 <= x < 50
    return rings or wave


def stairs_down(x, y):
    """Four steps going down to the right and an arrow pointing down beside them: "Into the Depths"."""
    step = any((21 + 7 * k <= x < 31 + 7 * k and 15 + 7 * k <= y < 18 + 7 * k)
               or (28 + 7 * k <= x < 31 + 7 * k and 15 + 7 * k <= y < 25 + 7 * k) for k in range(4))
    arrow = (14 <= x < 18 and 16 <= y < 36) or (36 <= y < 43 and abs(x - 15.5) <= 42.5 - y)
    return step or arrow


def phone(x, y):
    """A phone with a little maze on its screen: "Casual Gamer"."""
    outline = (20 <= x < 44 and 12 <= y < 52) and not (23 <= x < 41 and 15 <= y < 43)
    button = math.hypot(x - 31.5, y - 47) < 2.5 and 20 <= x < 44
    maze = (26 <= x < 38 and y in (18, 19, 30, 31)) or (x in (26, 27) and 18 <= y < 32) \
        or (32 <= x < 38 and y in (24, 25)) or (x in (36, 37) and 24 <= y < 38) or (26 <= x < 32 and y in (36, 37))
    return (outline and not button) or maze


def trophy(x, y):
    """A cup with two handles on a foot: "Hardcore Gamer"."""
    cup = 18 <= y < 36 and abs(x - 31.5) < 13 - (y - 18) * 0.35
    handles = 22 <= y < 32 and 3.5 <= math.hypot(x - (17 if x < 32 else 46), y - 26) < 6 and not (20 <= x < 44)
    stem = 36 <= y < 42 and abs(x - 31.5) < 2.5
    foot = 42 <= y < 47 and abs(x - 31.5) < 9
    return cup or handles or stem or foot


# Each achievement of the demo with its colour once earned and its picture in a thin ring; grey
# until earned.
ACHIEVEMENT_PICTURES = [
    ("underwater_time", (70, 150, 230), bubbles),
    ("depths_done", (170, 110, 220), stairs_down),
    ("casual_gamer", (240, 140, 40), phone),
    ("hardcore_gamer", (220, 60, 60), trophy),
]


def achievement_icon(colour, shape):
    return 64, 64, [pixel(*colour) if shape(x, y) else TRANSPARENT for y in range(64) for x in range(64)]


def write_achievement_icons(root):
    medal = lambda x, y: medal_ring(x, y, 14, 30)
    # "First Steps" (a new game): two footprints walking up into a thin ring.
    steps = lambda x, y: (medal_ring(x, y, 26, 30) or footprint(x, y, 24, 40, True)
                          or footprint(x, y, 39, 27, False))
    for name, colour, shape in (("default", ACHIEVEMENT_GOLD, medal), ("default_un", ACHIEVEMENT_GREY, medal),
                                ("first_steps", FIRST_STEPS_GREEN, steps), ("first_steps_un", ACHIEVEMENT_GREY, steps)):
        w, h, px = achievement_icon(colour, shape)
        write(os.path.join(root, "bitmaps", "achievements", name + ".bitmap"), bitmap_bytes(w, h, px))
    for name, colour, picture in ACHIEVEMENT_PICTURES:
        def shape(x, y, picture=picture):
            return medal_ring(x, y, 26, 30) or picture(x, y)
        for suffix, c in (("", colour), ("_un", ACHIEVEMENT_GREY)):
            w, h, px = achievement_icon(c, shape)
            write(os.path.join(root, "bitmaps", "achievements", name + suffix + ".bitmap"), bitmap_bytes(w, h, px))
