"""The achievements' icons: 64 x 64, one flat colour on nothing, gold once unlocked and grey before
("<name>_un"); an achievement without its own icons shows the plain medal "default"."""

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
