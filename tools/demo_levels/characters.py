"""Sprites of characters, doors, items and touch props, and of the meadow's critters."""

import math

from .pixels import blob_image
from .sprite_format import ui_sprite


def creature_image(pose):
    """32 x 32: a round green creature; the pose shifts its feet and squashes it."""
    squash = (0, 1, 2, -2, -3)[pose]
    def shape(x, y):
        if not (0 <= x < 32 and 0 <= y < 32):
            return False
        feet = y >= 28 and (abs(x - 10 - pose) < 3 or abs(x - 22 + pose) < 3)
        return feet or math.hypot((x - 15.5) / (13 + squash * 0.5), (y - 15) / (13 - squash * 0.5)) < 1
    return blob_image(32, 32, (90, 190, 90), (30, 90, 40), shape)


def character_sprites():
    """(name, descriptor, sheet) of the demo character, its gibs, the door, an item and a touch prop.
    The demo character's frames hold every point at its mouth, 8 pixels above its centre, so the
    breathe point is there."""
    out = []
    poses = {"idle": 0, "walk": 1, "run": 2, "hang": 3, "jump": 4}
    descriptor, sheet_data = ui_sprite("demo_character", [(n, [[creature_image(p)]]) for n, p in poses.items()], (0, -8))
    out.append(("demo_character", descriptor, sheet_data))
    gib = blob_image(8, 8, (80, 200, 70), (30, 110, 30), lambda x, y: 0 <= x < 8 and 0 <= y < 8 and math.hypot(x - 3.5, y - 3.5) < 3.6)
    out.append(("green_gib",) + ui_sprite("green_gib", [("idle", [[gib]])]))
    door = blob_image(32, 64, (120, 80, 45), (60, 35, 20),
                      lambda x, y: 0 <= x < 32 and 0 <= y < 64 and (y >= 12 or math.hypot(x - 15.5, y - 15.5) < 16))
    out.append(("demo_door",) + ui_sprite("demo_door", [("closed", [[door]])]))
    gem = blob_image(16, 16, (90, 160, 255), (30, 60, 160), lambda x, y: 0 <= x < 16 and 0 <= y < 16 and abs(x - 7.5) + abs(y - 7.5) < 7.5)
    shine = blob_image(16, 16, (230, 245, 255), (90, 160, 255), lambda x, y: 0 <= x < 16 and 0 <= y < 16 and abs(x - 7.5) + abs(y - 7.5) < 7.5)
    # A gem lying about can be struck, by a sword or by the curios' car running it over.
    out.append(("gem",) + ui_sprite("gem", [("idle", [[gem]]), ("pickup", [[shine]])], hit=True))
    plate = blob_image(32, 8, (160, 160, 170), (80, 80, 90), lambda x, y: 0 <= x < 32 and 0 <= y < 8)
    out.append(("pressure_plate",) + ui_sprite("pressure_plate", [("idle", [[plate]])]))
    return out


def critter_sprites():
    """(name, descriptor, sheet) of the land critters: one frame per animation, the animation's
    index moving the head (or the bird's wings) so that each state looks a little different. The
    camel's and the goat's heads sit on a neck from the front of the body (without one the head
    floated beside it)."""
    def animal(w, h, colour, rim, body, head, neck):
        bx, by, brx, bry = body
        hx, hy, hr = head
        # The neck: a thick line from the top of the body's front to the head.
        nx, ny = bx + 0.6 * brx, by - 0.5 * bry

        def on_neck(x, y):
            dx, dy = hx - nx, hy - ny
            t = max(0.0, min(1.0, ((x - nx) * dx + (y - ny) * dy) / (dx * dx + dy * dy)))
            return math.hypot(x - (nx + t * dx), y - (ny + t * dy)) < neck

        def shape(x, y):
            if not (0 <= x < w and 0 <= y < h):
                return False
            legs = y >= by + bry - 1 and any(abs(x - lx) < 2 for lx in (bx - brx + 4, bx + brx - 4))
            return (legs or math.hypot((x - bx) / brx, (y - by) / bry) < 1 or math.hypot(x - hx, y - hy) < hr
                    or (neck > 0 and on_neck(x, y)))
        return blob_image(w, h, colour, rim, shape)

    def sprite(name, w, h, colour, rim, animations, body, head_at, neck=0):
        frames = [(a, [[animal(w, h, colour, rim, body, head_at(i), neck)]]) for i, a in enumerate(animations)]
        return (name,) + ui_sprite(name, frames, hit=True)  # a sword strikes the animal

    camel_states = ["idle", "blink", "ear_flick", "stretch", "lower_head", "drink", "raise_head", "flick_tail",
                    "move_head", "bah"]
    goat_states = ["idle", "flick_tail", "move_head", "lower_head", "drink", "raise_head", "bah"]
    return [
        sprite("bird", 16, 16, (120, 90, 60), (60, 40, 25), ["idle", "eat", "fly"], (7.5, 10, 5, 3.5),
               lambda i: (12, (6, 11, 4)[i], 2.5)),
        sprite("yellow_camel", 48, 40, (220, 180, 90), (130, 95, 40), camel_states, (22, 24, 14, 9),
               lambda i: (40, 8 + (i % 5) * 4, 5), neck=3),
        sprite("yellow_goat", 32, 28, (225, 205, 120), (120, 100, 50), goat_states, (14, 16, 9, 6),
               lambda i: (26, 5 + (i % 4) * 4, 4), neck=2.5),
        sprite("snail", 16, 12, (170, 120, 80), (90, 60, 35), ["crawl", "walk", "fall"], (8, 6, 6, 5),
               lambda i: (13, (9, 8, 5)[i], 2)),
    ]
