"""The demo tile set "demo": its procedurally drawn tile images (grass, dirt, brick, water, lamp
glow, bush, step, the cave's wall, distant hills, rock, a hole, a wall lamp and hook, the meadow's
hollow and post, a spear trap's plate, sky) and its tile set file."""

import math

from .formats import tileset_file
from .layout import HOLLOW_DEPTH, POST_WIDTH, TILE
from .pixels import TRANSPARENT, noise, pixel, shade


def tile_image(kind):
    px = []
    for y in range(TILE):
        for x in range(TILE):
            n = noise(x, y, kind)
            if kind == 0:  # grass over dirt
                if y < 6 + int(2 * math.sin(x / 3.0)):
                    px.append(pixel(*shade((70, 170, 60), 0.8 + 0.3 * n)))
                else:
                    px.append(pixel(*shade((130, 90, 50), 0.8 + 0.3 * n)))
            elif kind == 1:  # dirt
                px.append(pixel(*shade((120, 82, 45), 0.75 + 0.35 * n)))
            elif kind == 2:  # brick
                row = y // 8
                mortar = y % 8 == 7 or (x + (row % 2) * 8) % 16 == 15
                base = (150, 150, 160) if mortar else (160, 60, 45)
                px.append(pixel(*shade(base, 0.85 + 0.2 * n)))
            elif kind in (3, 4):  # water, two frames of a moving wave
                phase = 0.0 if kind == 3 else math.pi
                wave = 0.5 + 0.5 * math.sin(x / 4.0 + y / 6.0 + phase)
                px.append(pixel(*shade((40, 90, 200), 0.7 + 0.4 * wave), a=200))
            elif kind == 5:  # lamp glow: a soft round spot
                d = math.hypot(x - 15.5, y - 15.5) / 16.0
                a = int(255 * (1 - d) ** 2) if d < 1 else 0
                px.append(pixel(255, 220, 140, a))
            elif kind == 6:  # bush, a foreground tile with transparent corners
                d = math.hypot(x - 15.5, (y - 20) * 1.4) / 16.0
                px.append(pixel(*shade((40, 130, 50), 0.7 + 0.4 * n)) if d < 1 else TRANSPARENT)
            elif kind in (7, 15):  # step (the lower half filled) or hollow (a quarter), a grass rim on top
                top = TILE // 2 if kind == 7 else HOLLOW_DEPTH
                px.append(TRANSPARENT if y < top else pixel(*shade((70, 150, 60) if y < top + 3 else (110, 78, 44), 0.8 + 0.3 * n)))
            elif kind == 8:  # the cave's back wall
                px.append(pixel(*cave_wall_pixel(x, y)))
            elif kind in (10, 11):  # distant hills, hazy: their rounded tops over the sky, then their sides
                t = 2 * math.pi * x / TILE
                top = 16 + int(7 * math.sin(t) + 2 * math.sin(2 * t + 1)) if kind == 10 else -1
                if y >= top:
                    px.append(pixel(*shade((105, 150, 125), 0.9 + 0.1 * n - 0.004 * (y - top))))
                else:
                    px.append(pixel(*shade((150, 195, 240), 0.97 + 0.05 * n)))
            elif kind == 12:  # rock: rough stones parted by dark cracks, no courses as brick has
                px.append(pixel(*rock_pixel(x, y, n)))
            elif kind == 13:  # a hole in the floor: a dark shaft between stone lips, a ladder down it
                px.append(pixel(*hole_pixel(x, y, n)))
            elif kind == 14:  # a lamp on the wall: the cave wall's stone, a bracket and a lit glass
                px.append(pixel(*wall_lamp_pixel(x, y, n)))
            elif kind == 18:  # a hook in the wall: the cave wall's stone, a plate and an iron hook
                px.append(pixel(*wall_hook_pixel(x, y, n)))
            elif kind == 19:  # the floor a spear trap waits in: rock with its iron plate and spear points
                px.append(pixel(*trap_plate_pixel(x, y, n)))
            elif kind in (16, 17):  # a cell of a wooden post at the cell's west side, or its pointed top
                if x >= POST_WIDTH or (kind == 17 and y < POST_WIDTH - x):
                    px.append(TRANSPARENT)
                else:
                    px.append(pixel(*shade((95, 62, 32) if x in (0, POST_WIDTH - 1) else (150, 104, 58), 0.85 + 0.25 * n)))
            else:  # daylight sky behind the meadow
                px.append(pixel(*shade((150, 195, 240), 0.97 + 0.05 * n)))
    return px


# The rock's stones: a few points per tile, each the middle of a stone; a pixel near the border
# between its two nearest points is a crack. Distances wrap around the tile, so tiles join seamlessly.
ROCK_STONES = [(noise(i, 1, 12) * TILE, noise(i, 2, 12) * TILE) for i in range(6)]


def rock_pixel(x, y, n):
    def wrapped(a, b):
        d = abs(a - b)
        return min(d, TILE - d)
    near = sorted(math.hypot(wrapped(x + 0.5, sx), wrapped(y + 0.5, sy)) for sx, sy in ROCK_STONES)
    if near[1] - near[0] < 1.6:
        return shade((72, 62, 54), 0.85 + 0.3 * n)
    # Each stone a little lighter in its middle, its face grained.
    return shade((144, 128, 108), 0.8 + 0.2 * n + 0.1 * max(0.0, 1 - near[0] / 10))


def hole_pixel(x, y, n):
    if x < 5 or x >= 27:
        return rock_pixel(x, y, n)
    if y < 2:  # the shaft's worn lip, lighter than the rock
        return shade((170, 155, 130), 0.85 + 0.2 * n)
    rail = x in (10, 11, 20, 21)
    rung = 10 < x < 21 and y % 8 in (5, 6)
    if rail or rung:
        return shade((150, 105, 55), (0.95 - 0.02 * y) + 0.1 * n)
    # Darker with depth and at the shaft's walls.
    edge = 1.0 if 7 <= x < 25 else 0.7
    return shade((40, 34, 44), edge * (1.0 - 0.025 * y) + 0.1 * n)


def trap_plate_pixel(x, y, n):
    """The floor over a waiting spear trap, seen before it strikes: the rock, topped by an iron plate
    with slots from which steel spear points show, and yellow and black warning stripes under it
    (a trap hidden in plain rock, its wooden shaft showing as a speck, knocked newcomers down)."""
    if y < 3:  # the plate, with a bright steel point standing up out of each slot
        slot = x % 8 in (3, 4)
        return shade((225, 225, 235), 0.95 + 0.1 * n) if slot else iron_pixel(n)
    if y < 9:  # the warning stripes, slanted
        return (235, 200, 40) if (x + y) % 8 < 4 else (30, 28, 26)
    return rock_pixel(x, y, n)


def cave_wall_pixel(x, y):
    """The cave's back wall: rough stone in courses, lighter than the dark, darker than the floor.
    The things fixed to the wall (lamp, hook) show it around them, so that their tiles join it."""
    row = y // 10
    seam = y % 10 == 9 or (x + (row % 2) * 11) % 22 == 21
    return shade((70, 66, 78) if seam else (104, 98, 112), 0.85 + 0.25 * noise(x, y, 8))


def iron_pixel(n):
    """Dark iron: the lamp's frame, the hook."""
    return shade((60, 56, 62), 0.9 + 0.2 * n)


def wall_hook_pixel(x, y, n):
    plate = 13 <= x < 19 and 18 <= y < 23
    arm = 15 <= x < 17 and 23 <= y < 32
    tip = 17 <= x < 19 and 28 <= y < 30
    if plate or arm or tip:
        return iron_pixel(n)
    return cave_wall_pixel(x, y)


def wall_lamp_pixel(x, y, n):
    glass = 11 <= x < 21 and 8 <= y < 22
    if glass:
        # Bright in the middle, warm towards the frame.
        d = math.hypot((x - 15.5) / 5, (y - 15) / 7)
        return shade((255, 235, 170), 1.0 - 0.25 * d)
    cap = 10 <= x < 22 and 5 <= y < 8 or 13 <= x < 19 and y == 4
    base = 10 <= x < 22 and 22 <= y < 24
    bracket = 15 <= x < 17 and 24 <= y < 29 or 12 <= x < 20 and 28 <= y < 30
    if cap or base or bracket:
        return iron_pixel(n)
    return cave_wall_pixel(x, y)


def tileset_bytes():
    """The tile set "demo" (tile_image draws its pictures)."""
    # (flags, foreground, edge mask, polygons [(name index, x, y)...], comment, frames)
    tiles = [
        (0, 0, 0x55, [], "grass", [1]),  # solid all round, as the earth under it: nobody walks inside
        (0, 0, 0x55, [], "dirt", [2]),
        (0, 0, 0x55, [], "brick", [3]),
        (0x80, 0, 0x00, [], "water", [4, 5]),  # 0x80: water for the world code
        (1, 0, 0x00, [], "lamp glow", [6]),
        (0, 1, 0x00, [], "bush", [7]),
        # A half-cell step: the people's feet are their position, so they walk up a step of half a
        # cell (they ascend it) where a slope would stop them as a wall.
        (0, 0, 0x00, [[(0, 0, 32), (0, 0, 16), (0, 32, 16), (0, 32, 32)]], "step", [8]),
        (0, 0, 0x55, [[(1, 0, 0), (0, 32, 0)]], "phantom brick", [3 | 1 << 13]),
        (0, 0, 0x00, [], "cave wall", [9]),  # behind the cave's open space: it shows where the cave is
        (0, 0, 0x00, [], "sky", [10]),
        (0, 0, 0x00, [], "distant hilltop", [11]),
        (0, 0, 0x00, [], "distant hillside", [12]),
        (0, 0, 0x00, [], "bush in front", [7]),
        (0, 0, 0x55, [], "rock", [13]),
        (0, 0, 0x55, [], "hole", [14]),
        (0, 0, 0x00, [], "wall lamp", [15]),
        (0, 1, 0x55, [], "brick in front", [3]),
        (0, 0, 0x55, [], "shaft side", [0]),
        (0, 0, 0x00, [[(0, 0, 32), (0, 0, HOLLOW_DEPTH), (0, 32, HOLLOW_DEPTH), (0, 32, 32)]], "hollow", [16]),
        (0, 0, 0x00, [[(0, 0, 32), (0, 0, 0), (0, POST_WIDTH, 0), (0, POST_WIDTH, 32)]], "post", [17]),
        (0, 0, 0x00, [[(0, 0, 32), (0, 0, POST_WIDTH), (0, POST_WIDTH, 0), (0, POST_WIDTH, 32)]], "post top", [18]),
        (0x80, 0, 0x00, [], "unseen water", [0]),
        (0, 1, 0x55, [], "rock in front", [20]),  # a spear trap's floor: drawn as its plate
        (0, 0, 0x00, [], "wall hook", [19]),
    ]
    return tileset_file(tiles)
