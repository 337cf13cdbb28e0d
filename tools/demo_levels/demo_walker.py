"""The small walking figure "demo_walker": its picture (two poses and a glow spot) and its sprite
descriptor."""

import math

from .pixels import TRANSPARENT, pixel, shade
from .sprite_format import box, text_value


def sprite_image():
    """64 x 32: two walking poses of a small figure (24 x 32 each) and a 16 x 16 glow spot."""
    w, h = 64, 32
    px = [TRANSPARENT] * (w * h)

    def put(x, y, c):
        if 0 <= x < w and 0 <= y < h:
            px[y * w + x] = c

    for pose in range(2):
        ox = pose * 24
        for y in range(32):
            for x in range(24):
                cx = x - 11.5
                if y < 9 and math.hypot(cx, y - 4.5) < 4.5:  # head
                    put(ox + x, y, pixel(240, 200, 160))
                elif 9 <= y < 21 and abs(cx) < 5:  # body, lit from the left
                    put(ox + x, y, pixel(*shade((60, 90, 200), 1.1 - 0.04 * (cx + 5))))
                elif y >= 21:  # legs apart or together
                    spread = 4 if pose == 0 else 1
                    for leg in (-spread, spread):
                        if abs(cx - leg) < 1.6:
                            put(ox + x, y, pixel(50, 50, 60))
    for y in range(16):
        for x in range(16):
            d = math.hypot(x - 7.5, y - 7.5) / 8.0
            if d < 1:
                put(48 + x, y, pixel(255, 240, 120, int(255 * (1 - d))))
    return w, h, px


def frame(direction, pose):
    mirror = 1 << 13 if direction == 1 else 0
    body = 1 + pose
    return [
        # layers: offset, image for each sprite layer (body, glow)
        [[-12, -32], body | mirror, [-8, -40], 3],
        box(0, 0, 24, 32),                       # frame box
        box(-12, -32, 12, 0),                    # local bounds
        [[[12, -20], [20, -16], [12, -12]]],     # attack zones
        [[[-6, -30], [6, -30], [0, -16], [6, 0], [-6, 0]]],  # hit zones ((0, -16) is inside)
        [],                                      # block zones
        [12, -16], [0, -36], [0, -28], [0, -20], [0, -8], [14, -16],  # the six points
        [box(0, 0, 2, 3), [0, 200, 40, 220, 255, 10]],  # alpha blocks: 2 x 3 blocks of 16 x 16 pixels
    ]


def flatten_frame(f):
    return f  # each frame's values follow each other without an array of their own


def sprite_text(name):
    walk_frames = []
    for direction in range(2):
        for pose in range(2):
            walk_frames += frame(direction, pose)
    idle_frames = frame(0, 0)
    items = [
        "tallow sprite",
        142,
        0,                      # version
        name,
        box(0, 0, 24, 40),      # origin box
        box(-16, -40, 16, 0),   # bounds
        [
            ["walk", "", 0, "", [box(0, 0, 2, 2), walk_frames]],
            ["idle", "", 0, "", [box(0, 0, 1, 1), idle_frames]],
        ],
        [box(0, 0, 24, 32), box(24, 0, 48, 32), box(48, 0, 64, 16)],
        [["body", 0], ["glow", 1]],
        ["body", 0, "", "", "", 0, "glow", 1, "", "", "", 2],
        [7],
        False,
        2,
    ]
    return "".join(text_value(v, 0) for v in [items])
