"""The station's map "station" and the sprites of its train: the cars, their insides and doors."""

import math
import os

from .formats import bitmap_bytes, map_file, write
from .layout import HOLE, WINDOW_ZONE_H
from .pixels import TRANSPARENT, blob_image, noise, pixel, shade
from .sprite_format import layered_sprite


# The train's cars: sprite "train", 64 x 128 pixels, its point 64 pixels from the top, so that a
# piece placed 48 pixels above the train's position reaches from 112 pixels above it (the roof) to
# 16 below (the wheels on the rails); the floor is 16 pixels above the position, the top of the
# train's own box. Variants are the kinds of the train's pattern: 0 the cab at either end (its nose
# outwards: drawn facing left, mirrored at the right end), 1 a van, 2 a coach with a double door in
# the middle, 3 a coach with windows, 4 a dining coach. "bg" is the lit inside, "idle" the shell in
# front of it with its windows and doorway open.
TRAIN_W, TRAIN_H, TRAIN_FLOOR = 64, 128, 96


def train_shell(kind):
    cream, cream_rim = (225, 215, 175), (120, 110, 80)
    green = (40, 110, 70)
    roof = (110, 110, 120)

    def window(x, y):
        if kind == 2:
            return 16 <= x < 48 and 32 <= y < TRAIN_FLOOR or (4 <= x < 12 or 52 <= x < 60) and 36 <= y < 56
        if kind in (3, 4):
            return (8 <= x < 28 or 36 <= x < 56) and 36 <= y < 60
        if kind == 1:
            return 26 <= x < 38 and 36 <= y < 48
        return 6 <= x < 22 and 28 <= y < 50 and x - 6 > (50 - y) // 3  # the cab's raked windscreen

    def shape(x, y):
        if not (0 <= x < TRAIN_W and 0 <= y < TRAIN_H):
            return False
        if kind == 0 and y < 60 and x < (60 - y) // 2:  # the cab's sloping nose
            return False
        if 4 <= y < 108:
            return not window(x, y)
        return False

    px = [TRANSPARENT] * (TRAIN_W * TRAIN_H)
    for y in range(TRAIN_H):
        for x in range(TRAIN_W):
            wheel = any(math.hypot(x - cx + 0.5, y - 116 + 0.5) < 8 for cx in (14, 50))
            if wheel:
                px[y * TRAIN_W + x] = pixel(*shade((40, 40, 45), 0.8 + 0.4 * noise(x, y, 41)))
            elif shape(x, y):
                edge = not (shape(x - 1, y) and shape(x + 1, y) and shape(x, y - 1) and shape(x, y + 1))
                if edge:
                    c = cream_rim
                elif y < 12:
                    c = roof
                elif y >= TRAIN_FLOOR:
                    c = (50, 50, 55)  # the underframe
                elif 64 <= y < 72 or kind == 4 and 24 <= y < 30:
                    c = green if kind != 4 else (150, 40, 40)
                else:
                    c = cream if kind != 0 else (160, 50, 40)
                px[y * TRAIN_W + x] = pixel(*c)
    return TRAIN_W, TRAIN_H, px


def train_inside(kind):
    """The inside behind the shell: a warm wall with a lamp band and seat backs."""
    px = [TRANSPARENT] * (TRAIN_W * TRAIN_H)
    for y in range(12, TRAIN_FLOOR):
        for x in range(TRAIN_W):
            if kind == 0:
                c = (60, 55, 50) if y > 60 else (140, 170, 200)  # the driver's desk under the sky
            elif y < 20:
                c = (255, 230, 170)
            elif 70 <= y < 90 and x % 16 in (2, 3, 4, 5, 6, 7) and kind != 1:
                c = (120, 40, 50)
            else:
                c = (95, 80, 60) if kind != 1 else (80, 70, 55)
            px[y * TRAIN_W + x] = pixel(*shade(c, 0.9 + 0.2 * noise(x, y, 43)))
    return TRAIN_W, TRAIN_H, px


def train_door_image(shift):
    """32 x 64, the train's floor on its bottom row: the leaf of the left door of a pair (mirrored
    for the right one) closing the half of the doorway next to the coach's middle, slid `shift`
    pixels outwards."""
    w, h = 32, 64
    left = 16 - shift

    def leaf(x, y):
        return left <= x < left + 16 and 0 <= y < h

    return blob_image(w, h, (200, 60, 50), (110, 30, 25),
                      lambda x, y: leaf(x, y) and not (left + 4 <= x < left + 12 and 8 <= y < 28))


def train_sprites():
    kinds = range(5)
    out = [layered_sprite("train", TRAIN_W, TRAIN_H, (TRAIN_W // 2, 64),
                          [("bg", [[train_inside(k)] for k in kinds]), ("idle", [[train_shell(k)] for k in kinds])],
                          variants=5)]
    # Doors: "open" slides the leaf out over eight frames (four ticks each); "close" plays it back.
    out.append(layered_sprite("train_door", 32, 64, (16, 32), [
        ("closed", [[train_door_image(0)]]),
        ("open", 8, [[train_door_image(2 * (i + 1))] for i in range(8)]),
        ("opened", [[train_door_image(16)]])]))
    return out


# The station, 128 x 20 cells on three layers, one zone "station". Layer 0 at the back: the
# cutting's earthen wall and the track (row 8, clear for the train's box) on a bed of earth; the train runs
# there, its shells and doors on layer 1; layer 2 in front: the platform, its edge over the wheels,
# two pillars (columns 59 and 71) between which the player stands, entering at "e0", and a wall at
# each end of the map. The train
# comes in from the right: made at column 97 by the "train" script class, it brakes from the "Rs"
# cell at column 95 and stands with its middle at about column 63 (doors before the platform), then
# leaves to the left; the "Rj" cell at column 30 carries it, and anything in its box, 67 columns
# back to the right, clear of the platform, so it keeps coming round. The whole map stays inside the
# active area while the player is between the pillars.
STATION_W, STATION_H = 128, WINDOW_ZONE_H
STATION_TAGS = ["", "e0", "@spawn:train()", "Rs", "Rj:67:0"]
STATION_PLACES = {(64, 7, 2): 1, (97, 8, 0): 2, (95, 8, 0): 3, (30, 8, 0): 4}
STATION_PILLARS = (59, 71)


def station_map_bytes():
    # (tiles, flags, tag, zone): 0 nothing, 1 air, 2 brick, 3 dirt, then one cell per tag.
    cells = [([], [], 0, 0), ([], [], 0, 1), ([3], [], 0, 1), ([2], [], 0, 1)]
    first_tag_cell = len(cells)
    cells += [([], [], i, 1) for i in range(1, len(STATION_TAGS))]

    def tagged(x, y, layer):
        i = STATION_PLACES.get((x, y, layer))
        return None if i is None else first_tag_cell + i - 1

    def back(x, y):
        t = tagged(x, y, 0)
        if t is not None:
            return t
        return 1 if y == 8 else 3

    def middle(x, y):
        return 1

    hole_floor = len(cells)
    cells.append(([HOLE], [], 0, 1))

    def front(x, y):
        t = tagged(x, y, 2)
        if t is not None:
            return t
        if (x, y - 1, 2) in STATION_PLACES and STATION_TAGS[STATION_PLACES[(x, y - 1, 2)]] == "e0":
            return hole_floor  # the way back up into the depths
        # The map's first and last columns are walls, so that nothing the train carries or a walk
        # past the pillars can take the player off the map (out of every zone).
        if y == 8 or x in STATION_PILLARS and y < 8 or x in (0, STATION_W - 1):
            return 2
        return 3 if y > 8 else 1

    return map_file("demo", STATION_TAGS, ["", "station"], cells, STATION_W, STATION_H, (back, middle, front))


def write_station_data(root):
    write(os.path.join(root, "maps", "station.map"), station_map_bytes())
    for name, descriptor, (w, h, px) in train_sprites():
        write(os.path.join(root, "bitmaps", "sprites", name + ".diffuse.bitmap"), bitmap_bytes(w, h, px))
        write(os.path.join(root, "sprites", name + ".tallow_sprite"), descriptor.encode())
