"""A practice target for the player's sword: a straw disc on a post with hit zones, and its place
on the demo map."""

import math

from .pixels import TRANSPARENT, pixel
from .sprite_format import box, sprite_with_frames


def target_image(struck):
    """16 x 40: a post and a straw disc with red rings; struck, the disc leans back."""
    w, h = 16, 40
    px = [TRANSPARENT] * (w * h)
    lean = 2 if struck else 0
    for y in range(18, h):
        for x in (7, 8):
            px[y * w + x] = pixel(110, 75, 40)
    for y in range(0, 18):
        for x in range(w):
            d = math.hypot(x - 7.5 - lean * (1 - y / 17), y - 8.5)
            if d <= 7.5:
                ring = int(d / 2.5) % 2 == 0
                px[y * w + x] = pixel(200, 40, 40) if ring else pixel(225, 200, 120)
    return w, h, px


def target_frame(image):
    return [
        [[-8, -39], image],                       # the one layer
        box(0, 0, 16, 40),                        # frame box
        box(-8, -39, 8, 1),                       # local bounds
        [],                                       # no attack zones
        [[[-8, -39], [8, -39], [8, -21], [-8, -21]], [[-2, -21], [2, -21], [2, 1], [-2, 1]]],  # hit zones
        [],                                       # no block zones
        [0, -30], [0, -30], [0, -30], [0, -30],   # missile, light, breathe and carrying points
        [0, 0],                                   # attach point
        [1, 0],                                   # attack direction
        [box(0, 0, 0, 0), []],                    # no alpha blocks
    ]


def target_sprite():
    """(name, descriptor, sheet) of "target": "idle" and "hit" (the disc leaning back)."""
    images = [target_image(False), target_image(True)]
    descriptor, sheet_data = sprite_with_frames(
        "target", box(-8, -39, 8, 1), [("idle", 1, [target_frame(1)]), ("hit", 1, [target_frame(2)])], images, 1)
    return ("target", descriptor, sheet_data)


# The target stands on the grass of layer 0 beside the player's start, at cell (3, 7); "@spawn" makes it
# with the main module's demo_target(), named "practice_target" (the game variable of that name
# holds it).
TARGET_TAG = "@spawn:demo_target():*practice_target"
TARGET_CELL = (3, 7, 0)
