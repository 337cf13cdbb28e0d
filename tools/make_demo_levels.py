#!/usr/bin/env python3
"""Writes the demo level data: a tile set with procedurally drawn tile images, the demo map (8 x 3
chunks, two layers, the zones "outside" and "cave", spawn tags and phase-only tiles), a
sprite with its diffuse image, the hex reversi board's sprites and the menus' slider and selection
sprites, in the game's own file formats.

    python3 tools/make_demo_levels.py [data folder]     (default: data/wendlark_demo)

The output is committed under data/; run this again after changing it. Everything is generated
here; nothing is taken from elsewhere.
"""

import math
import os
import struct
import sys

TILE = 32
# Every playable zone is at least as large as the game's view, so that no black band shows beside
# or below it: full screen at 1280 x 800 the view is 20 x 12.25 cells, at 1920 x 1080 (drawn at
# twice the size) 30 x 16.4. The camera never shows a map's first column and row, its last column
# and its last two rows, so a zone at the map's edges needs that much more: 32 x 20 cells, the
# last two rows ground that is never seen. The demo map: the meadow (columns 0 to 31) and, east of
# it, the cave (from CAVE_X on), its rock going on east of the cave's room.
MIN_ZONE_W, MIN_ZONE_H = 32, 20
CAVE_X = MIN_ZONE_W
# Tiles of the demo tile set as map cells name them (tile index + 1).
CAVE_WALL, SKY = 9, 10
# The solid rock of the cave and the depths: natural stone, where the built places have brick.
ROCK = 14
# The floor under a hole the player climbs down (crouching on it): solid like the floor, so nobody
# falls in, but a dark shaft with a ladder shows where the way down is.
HOLE = 15
# A lamp on the wall behind an open space: the wall with an iron bracket and a lit glass. A cell
# with it holds the lamp glow too, which lights the wall around the glass.
WALL_LAMP = 16
# Brick drawn in front of the entities: the crypt's bone serpent leaps through walls and floor,
# and behind them it is hidden as it would be in the stone.
BRICK_IN_FRONT = 17
# A hook in the cave's wall at the bottom of its cell, from which a lantern hangs by its bail in the
# cell below.
WALL_HOOK = 24
# Rock drawn in front of the entities: a spear trap waits in the floor under its cell, hidden in the
# stone until it thrusts (behind the rock its spear showed through the floor). Its picture is the
# trap's plate, with spear points and warning stripes, so that the trap is seen before it strikes.
ROCK_IN_FRONT = 23
# The sides of the elevator's shaft on the layer its cabin runs on: solid, with no image, so the
# cabin's rider stays on the cabin floor, while the cave behind the shaft shows through.
SHAFT_SIDE = 18
# Water with no image: it swims and floats as water, while the layer in front shows the water. The
# meadow's pond is this on the player's layer and plain water on layer 1, where its glowfish swims:
# a light lights only its own layer, and on the player's layer the fish lit the dirt round the
# one-cell-deep pond.
UNSEEN_WATER = 22
# The meadow's distant view (its background layer) and the bush in front of it (its foreground
# layer): plain tiles, as only a layer map's plain tiles are drawn.
DISTANT_HILLTOP, DISTANT_HILLSIDE, FRONT_BUSH = 11, 12, 13
# The hollow the meadow's slime lives in, so that its first fight is fair: grass three quarters of a
# cell below the meadow's. Its hops (19.4 pixels high) never lift its feet to the rim, so it stays
# in the hollow and never reaches a player at the edge; at the top of each hop its body shows above
# the rim, where a sword swung at the edge strikes it. Tile edges lie on eighths of a cell: at 20
# pixels a hop reaches the feet of a player at the very edge, at 16 it leaves the hollow. A post at
# the edge keeps a player walking or jumping up to the slime out of the hollow, where the slime's
# hops go through the player: pointed, so that no jump holds on to its top (a blow reaches past it),
# and seven cells tall. A jump rises 92 pixels (108 from the step east of it), but drawing the sword
# in mid-air ends the jump where the player is, and the jump key still held jumps again from there:
# such a second jump rises up to 200 pixels above the grass, and cleared a post four cells tall.
HOLLOW, HOLLOW_DEPTH, POST, POST_TOP = 19, 24, 20, 21
HOLLOW_CELL = (1, 8)
POST_TOP_CELL, POST_CELLS = (2, 1), tuple((2, y) for y in range(2, 7))  # and the player's entry below them
POST_WIDTH = 4


# ---- images --------------------------------------------------------------------------------

def pixel(r, g, b, a=255):
    """A pixel word 0xTTRRGGBB, TT the transparency (255 - alpha), colours premultiplied by alpha."""
    a = max(0, min(255, a))
    r, g, b = (c * a // 255 for c in (r, g, b))
    return ((255 - a) << 24) | (r << 16) | (g << 8) | b


TRANSPARENT = pixel(0, 0, 0, 0)


def bitmap_bytes(width, height, pixels):
    out = bytearray(b"Kelomira bitmap\0")
    out += struct.pack("<III", 0, width, height)
    for p in pixels:
        out += struct.pack("<I", p)
    return bytes(out)


def noise(x, y, seed):
    """A small repeatable hash in 0..1."""
    h = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return (h & 0xFFFF) / 65535.0


def shade(c, f):
    return tuple(max(0, min(255, int(v * f))) for v in c)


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


def sheet(columns, rows, images):
    w, h = columns * TILE, rows * TILE
    out = [TRANSPARENT] * (w * h)
    for i, img in enumerate(images):
        ox, oy = (i % columns) * TILE, (i // columns) * TILE
        for y in range(TILE):
            out[(oy + y) * w + ox:(oy + y) * w + ox + TILE] = img[y * TILE:(y + 1) * TILE]
    return w, h, out


# ---- tile set ------------------------------------------------------------------------------

def string(s):
    b = s.encode()
    return struct.pack("<I", len(b)) + b


def tileset_bytes():
    """Version 5: edge names, then tiles with edge masks, polygons, comments and frames."""
    out = bytearray(struct.pack("<III", 5, TILE, TILE))
    names = ["", "weak"]
    out += struct.pack("<I", len(names)) + b"".join(string(n) for n in names)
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
    out += struct.pack("<I", len(tiles))
    for flags, fg, mask, polygons, comment, frames in tiles:
        out += bytes([flags, fg, mask, len(polygons)])
        for poly in polygons:
            out += bytes([len(poly)])
            for name_index, x, y in poly:
                out += bytes([name_index, x, y])
        out += string(comment)
        out += struct.pack("<I", len(frames)) + b"".join(struct.pack("<H", f) for f in frames)
    return bytes(out)


# ---- map -----------------------------------------------------------------------------------

# The cell of the lantern that demo_lamp() hangs in the cave (layer 1), under its hook in the wall;
# clear of the hive, which hangs from the ceiling a column east of it.
DEMO_LAMP_CELL = (CAVE_X, 2)


def map_bytes():
    width, height, layers = CAVE_X + MIN_ZONE_W, MIN_ZONE_H, 2
    # Spawn tags: a code and up to three words. "_p" spawns only away from the normal phase, "_a"
    # only away from the full phantasmal one, "_l" faces left, "*" names the object, "!" gives it
    # a sprite; "@spawn" evaluates its word as script text (which holds no ',' or ':').
    tags_before_riding = [
        "",
        "spawn:walker(1,2):3,door",
        "pemitter:sparks:_a",
        "demo_ghost:_p:!demo_walker:*ghost",
        "demo_walker:_l:*guide,pemitter:leaves",
        # The lamp's own tag names its cell for demo_lamp(), which hangs the lantern there alone.
        "@spawn:demo_lamp(),demo_lamp",
    ]
    tags = tags_before_riding + GAME_START_TAGS + RIDING_TAGS + DEVICE_TAGS + CREATURE_TAGS + [TARGET_TAG] \
           + [PATH_DOWN_TAG, PATH_UP_TAG]
    zones = ["", "outside", "cave"]
    # (tiles as tile index + 1 per slot, slot flags, tag index, zone index)
    cells = [
        ([], [], 0, 0),          # 0 nothing
        ([1], [], 0, 1),         # 1 grass
        ([2], [], 0, 1),         # 2 dirt
        ([ROCK], [], 0, 2),      # 3 rock (cave)
        ([4], [], 0, 1),         # 4 water
        ([], [], 0, 2),          # 5 cave air
        ([WALL_LAMP, 5], [], 0, 2),  # 6 lamp on the cave's wall, with its glow (cave)
        ([6], [], 0, 1),         # 7 bush, foreground
        ([SKY, 7], [], 0, 1),    # 8 slope, before the sky
        # 9 brick of the phantasmal world only, before the cave's wall (what the normal world shows)
        ([CAVE_WALL, 8], [0, 0x10], 0, 2),
        ([], [], 1, 1),          # 10 spawn tag
        ([], [], 0, 1),          # 11 outside air
        ([CAVE_WALL], [], 2, 2),  # 12 sparks, not while phantasmal (cave)
        ([], [], 3, 2),          # 13 a ghost of the phantasmal cave
        ([], [], 4, 1),          # 14 the guide, facing left, with falling leaves
        ([], [], 5, 2),          # 15 a lamp made by script (cave)
        ([6], [0x20], 0, 1),     # 16 bush of the normal world only
    ] + GAME_START_CELLS + riding_cells(len(tags_before_riding) + len(GAME_START_TAGS)) \
      + device_cells(len(tags_before_riding) + len(GAME_START_TAGS) + len(RIDING_TAGS)) \
      + creature_cells(len(tags_before_riding) + len(GAME_START_TAGS) + len(RIDING_TAGS) + len(DEVICE_TAGS)) \
      + [([SKY], [], len(tags) - 3, 1)]  # the practice target, outside
    cells += [([CAVE_WALL], [], len(tags) - 2, 2)]  # the way down into the depths, in the cave
    path_down = len(cells) - 1
    cells += [([CAVE_WALL], [], len(tags) - 1, 2)]  # where the way up from the depths arrives
    path_up = len(cells) - 1
    # The back of the open spaces on layer 0: the meadow's sky and the cave's wall. The meadow's sky
    # is its zone's background layer (the distant hills), so no map tile there hides it.
    sky_cell, cave_wall_cell = len(cells), len(cells) + 1
    cells += [([SKY], [], 0, 1), ([CAVE_WALL], [], 0, 2)]
    # The floor under the way down shows the hole.
    hole_floor = len(cells)
    cells += [([HOLE], [], 0, 2)]
    shaft_side = len(cells)
    cells += [([SHAFT_SIDE], [], 0, 2)]
    spear_floor, lamp_hook = len(cells), len(cells) + 1
    cells += [([ROCK_IN_FRONT], [], 0, 2), ([WALL_HOOK], [], 0, 2)]
    hollow_cell, post_cell, post_top_cell = len(cells), len(cells) + 1, len(cells) + 2
    cells += [([HOLLOW], [], 0, 1), ([POST], [], 0, 1), ([POST_TOP], [], 0, 1)]
    # The pond: its water unseen on layer 0, seen on layer 1 in front of whoever swims in it, and
    # round the layer-1 water solid cells with no image that keep the fish in it.
    pond_cell, pond_front_cell, pond_bank_cell = len(cells), len(cells) + 1, len(cells) + 2
    cells += [([UNSEEN_WATER], [], 0, 1), ([4], [], 0, 1), ([SHAFT_SIDE], [], 0, 1)]
    cells = [([t for t in tiles if zone != 1 or t != SKY], flags, tag, zone) for tiles, flags, tag, zone in cells]
    cells_before_game_start = 17
    cells_before_riding = cells_before_game_start + len(GAME_START_CELLS)
    first_device_cell = cells_before_riding + len(RIDING_TAGS)
    target_cell = first_device_cell + len(DEVICE_TAGS) + len(CREATURE_TAGS)
    out = bytearray(struct.pack("<I", 7) + string("demo"))
    out += struct.pack("<I", len(tags)) + b"".join(string(t) for t in tags)
    out += struct.pack("<I", len(zones)) + b"".join(string(z) for z in zones)
    out += struct.pack("<I", len(cells))
    for tiles, flags, tag, zone in cells:
        t = (tiles + [0] * 6)[:6]
        f = (flags + [0] * 6)[:6]
        out += struct.pack("<6H", *t) + bytes(f) + struct.pack("<HHB", tag, zone, 0)
    out += struct.pack("<III", width, height, layers)

    # The cave's lamps hang on its wall, on layer 0 with the wall: a glow lights only its own
    # layer, and on layer 1, where the cave's open space holds nothing else, they lit nothing.
    cave_lamps = ((CAVE_X + 2, 3), (CAVE_X + 12, 3), (CAVE_X + 20, 3), (LIFT_X - 3, 3))

    def layer0(x, y):
        cave = x >= CAVE_X
        if cave:
            # The cave's room with its devices is its first eight columns; past its east wall the
            # cave goes on, empty, to the wall at the level's end.
            if (x, y) == (PATH_DOWN_CELL[0], PATH_DOWN_CELL[1] + 1):
                return hole_floor
            if (x, y, 0) == PATH_UP_CELL:
                return path_up
            if (x, y) in cave_lamps:
                return 6
            if DEVICE_PLACES.get((x, y - 1, 0), "").startswith("pstrap:u"):
                return spear_floor
            if (x, y + 1) == DEMO_LAMP_CELL:
                return lamp_hook
            # The cave ends at the elevator's door: the cabin's second column is cut into the rock,
            # so a walk east ends at the door and never goes on behind the cabin.
            if y == 0 or y >= 8 or x >= LIFT_X + 1:
                return 3
            if (x, y) == (CAVE_X + 6, 7):
                return 9
            if (x, y) == (CAVE_X + 5, 4):
                return 12
            if x == CAVE_X + 7 and 3 <= y <= 6:
                # The room's east wall; row 2 stays open for the moving platform, whose track
                # turns in the column before it.
                return 3
            return cave_wall_cell
        if x == 0:
            # The meadow's west end, a column the camera never shows: solid, so that nothing
            # leaves the map there (the west wall of the slime's hollow).
            return 2
        if (x, y) == HOLLOW_CELL:
            return hollow_cell
        if (x, y) in POST_CELLS:
            return post_cell
        if (x, y) == POST_TOP_CELL:
            return post_top_cell
        if (x, y) == (3, 6):
            # The leaves fall on the layer of the grass, which stops them; layer 1 has no ground.
            return 14
        if y < 7:
            return sky_cell
        if y == 7:
            return 8 if x == 4 else sky_cell
        if y == 8:
            return pond_cell if 6 <= x <= 8 else 1
        return 2

    def layer1(x, y):
        # The shaft's sides and the foot the cabin rests on before the first call (the cave's
        # floor of layer 0 shows through them).
        if x in (LIFT_X - 1, LIFT_X + 2) and 1 <= y <= 9 or x in (LIFT_X, LIFT_X + 1) and y == 10:
            return shaft_side
        if x >= CAVE_X:
            return {(CAVE_X + 6, 5): 13, DEMO_LAMP_CELL: 15}.get((x, y), 5)
        if y == 8 and 6 <= x <= 8:
            return pond_front_cell
        if 5 <= x <= 9 and 8 <= y <= 9:
            return pond_bank_cell
        # Not at the player's start (2, 7), where a bush in front hid the player by the post.
        if (x, y) in ((10, 7), (17, 7)):
            return 7
        if (x, y) == (12, 7):
            return 10
        if (x, y) == (14, 7):
            return 16
        return 11

    for layer, fn in enumerate((layer0, layer1)):
        for y in range(height):
            for x in range(width):
                if (x, y, layer) == TARGET_CELL:
                    out += struct.pack("<H", target_cell)
                    continue
                out += struct.pack("<H", path_down_cell(x, y, layer, path_down)
                                   or game_start_cell(x, y, layer, cells_before_game_start)
                                   or riding_cell(x, y, layer, cells_before_riding)
                                   or device_cell(x, y, layer, first_device_cell)
                                   or creature_cell(x, y, layer, first_device_cell + len(DEVICE_TAGS))
                                   or fn(x, y))
    return bytes(out)


# ---- people and horses of the meadow: two people who act ("smith", "villager"), one who only
# stands ("statue"), the black horse "blackie" and the two ends of its run ("horse_turn"), where it
# rears, throws its rider off and turns; all on layer 0, row 7 ---------------------------------------

# The black horse waits east of the elder, on the way to the cave, facing west, so that a newcomer
# passes it and its first ride is the whole run. The run lies between the elder and the cave
# mouth: nothing else stands in it, so riding it meets nobody and can never end in the cave.
HORSE_RUN = (15, 30)
RIDING_TAGS = ["npc:demo_person:smith", "npc:villager", "@spawn:make_statue():*statue,to_depths",
               "chorse:deep_black_horse:*blackie:_l", "horse_turn"]
# The places of each tag, in RIDING_TAGS order; the statue stands by the cave mouth.
RIDING_PLACES = [[(9, 7)], [(11, 7)], [(CAVE_X - 1, 7)], [(HORSE_RUN[1] - 1, 7)], [(x, 7) for x in HORSE_RUN]]


def riding_cells(first_tag):
    """The cells of the riding tags (outside air), in RIDING_TAGS order."""
    return [([SKY], [], first_tag + i, 1) for i in range(len(RIDING_TAGS))]


def riding_cell(x, y, layer, first):
    """The cell index of the riding cells at (x, y, layer), or None."""
    for i, places in enumerate(RIDING_PLACES):
        if layer == 0 and (x, y) in places:
            return first + i
    return None


HORSE_STATES = ["idle", "flick_tail", "lower_head", "drink", "raise_head", "walk", "trot", "canter", "gallop",
                "jump", "rear", "jump0", "jump1", "jump2"]
HORSE_COATS = {"cream_horse": ((235, 215, 170), (150, 120, 80), (250, 240, 215)),
               "deep_black_horse": ((40, 36, 44), (15, 12, 18), (90, 85, 95))}


SADDLE = (125, 75, 35)


def horse_image(state, coat):
    """64 x 44: a horse facing right, its feet on the bottom row; the state moves its legs, head and
    tail (rearing lifts the front)."""
    body, rim, mane = HORSE_COATS[coat]
    w, h = 64, 44
    gait = {"walk": 1, "trot": 2, "canter": 3, "gallop": 4, "jump": 3, "jump0": 4, "jump1": 3, "jump2": 2}.get(state, 0)
    head_low = state in ("lower_head", "drink")
    rear = state == "rear"
    tail_up = state == "flick_tail"

    def shape(x, y):
        if not (0 <= x < w and 0 <= y < h):
            return False
        lift = (x - 20) * 0.35 if rear else 0
        yy = y + lift
        trunk = math.hypot((x - 30) / 17, (yy - 22) / 8) < 1
        neck_x, neck_y = (46, 28) if head_low else (47, 13)
        neck = math.hypot((x - neck_x) / 4, (yy - neck_y) / 9) < 1
        head = math.hypot((x - (neck_x + 7)) / 7, (yy - (neck_y + (6 if head_low else -3))) / 4) < 1
        tail = 10 <= x < 15 and (14 <= yy < 30 if tail_up else 18 <= yy < 36) and abs(x - 12 - (yy - 18) * 0.1) < 2
        legs = False
        for i, lx in enumerate((18, 23, 37, 42)):
            swing = gait * (1 if i % 2 == 0 else -1)
            ly0 = 27
            if ly0 - lift <= y < h and abs(x - (lx + swing * (y - ly0) / 17)) < 1.8:
                legs = legs or not (rear and i >= 2 and y > 36)
        return trunk or neck or head or tail or legs

    iw, ih, px = blob_image(w, h, body, rim, shape)
    for y in range(h):
        for x in range(w):
            if px[y * w + x] != TRANSPARENT and ((x > 40 and y < 16 and not head_low) or (10 <= x < 15 and y > 14)):
                px[y * w + x] = pixel(*mane)
    # The saddle on its back, where a rider sits (SEATED_POSES): the seat with its cantle behind and
    # its pommel in front, and the girth round the belly.
    for y in range(h):
        for x in range(w):
            yy = y + ((x - 20) * 0.35 if rear else 0)
            seat = 22 <= x < 36 and 13 <= yy < 16
            cantle = 21 <= x < 24 and 11 <= yy < 13
            pommel = 34 <= x < 37 and 12 <= yy < 13
            girth = 31 <= x < 33 and 16 <= yy < 30 and px[y * w + x] != TRANSPARENT
            if seat or cantle or pommel or girth:
                px[y * w + x] = pixel(*SADDLE)
    return iw, ih, px


def rein_image(state):
    """64 x 44: the rein from the horse's mouth back to the rider's hands."""
    w, h = 64, 44
    px = [TRANSPARENT] * (w * h)
    mouth = (55, 33) if state in ("lower_head", "drink") else (55, 13)
    hands = (34, 10)
    for i in range(41):
        t = i / 40
        x = round(hands[0] + (mouth[0] - hands[0]) * t)
        y = round(hands[1] + (mouth[1] - hands[1]) * t + 3 * math.sin(t * math.pi))
        if 0 <= x < w and 0 <= y < h:
            px[y * w + x] = pixel(120, 70, 30)
    return w, h, px


# The poses whose hooves raise dust: the gaits and the jump (its landing). A horse raises dust at
# each new image of its pose wherever the image has a dust point, standing still too: the standing
# poses have none.
HORSE_DUSTY_STATES = ("walk", "trot", "canter", "gallop", "jump", "jump0", "jump1", "jump2")


def horse_sprite(coat):
    """(name, descriptor, sheet): every horse state, the layers "body" and "rein", the dust point
    (the missile point) at the hind hooves in the poses of HORSE_DUSTY_STATES."""
    images = []
    animations = []
    for state in HORSE_STATES:
        images.append(horse_image(state, coat))
        body = len(images)
        images.append(rein_image(state))
        rein = len(images)
        frame = [
            [[-32, -43], body, [-32, -43], rein],
            box(0, 0, 64, 44),
            box(-26, -43, 26, 1),
            [],
            [[[-24, -36], [24, -36], [24, 0], [-24, 0]]],
            [],
            [-12, 0] if state in HORSE_DUSTY_STATES else [0, 0],  # the dust point
            [0, -30], [14, -36], [0, -30], [0, -40], [1, 0],
            [box(0, 0, 0, 0), []],
        ]
        animations.append((state, 1, [frame]))
    descriptor, sheet_data = sprite_with_frames(coat, box(-32, -43, 32, 1), animations, images, 1, ("body", "rein"))
    return (coat, descriptor, sheet_data)


def flame_image(frame):
    """32 x 64: a column of fire, hot at its foot, its tongues moving with the frame."""
    w, h = 32, 64
    px = [TRANSPARENT] * (w * h)
    for y in range(h):
        for x in range(w):
            wobble = 3 * math.sin(y / 5 + frame * 1.6)
            half = 4 + 10 * (y / h) ** 0.6 + wobble * (1 - y / h)
            if abs(x - 15.5) < half and noise(x, y // 3 + frame * 7, 17) > 0.15 * (1 - y / h):
                heat = y / h
                px[y * w + x] = pixel(255, int(90 + 150 * heat), int(30 + 60 * heat * heat), 230)
    return w, h, px


def inferno_sprite():
    """(name, descriptor, sheet): the flame column in its default (unnamed) animation of four frames,
    its origin at the column's foot."""
    images = [flame_image(f) for f in range(4)]
    frames = [[[[-16, -64], i + 1], box(0, 0, 32, 64), box(-16, -64, 16, 0), [], [], [],
               [0, 0], [0, -32], [0, -32], [0, 0], [0, 0], [0, 0], [box(0, 0, 0, 0), []]] for i in range(4)]
    descriptor, sheet_data = sprite_with_frames("inferno", box(-16, -64, 16, 0), [("", 4, frames)], images, 1)
    return ("inferno", descriptor, sheet_data)


def dust_cloud_sprite():
    puff = disc_image(8, 8, 3.6, (200, 185, 150))
    return ("dust_cloud",) + ui_sprite("dust_cloud", [("idle", [[puff]])])


def dust_whirl_sprite():
    """The puff of dust where someone lands lower than they jumped from (the particle "dust_whirl")."""
    puff = disc_image(10, 6, 2.8, (190, 175, 140))
    return ("dust_whirl",) + ui_sprite("dust_whirl", [("idle", [[puff]])])


def villager_sprite():
    """(name, descriptor, sheet): the demo person with a green coat."""
    name, descriptor, (w, h, px) = people_sprites()[0]
    recoloured = []
    for p in px:
        r, g, b = (p >> 16) & 255, (p >> 8) & 255, p & 255
        recoloured.append((p & 0xFF000000) | (g << 16) | (r << 8) | b if r > g + 60 and r > b + 60 else p)
    return ("villager", descriptor.replace(q("demo_person"), q("villager")), (w, h, recoloured))


def riding_sprites():
    return [horse_sprite(c) for c in HORSE_COATS] + [inferno_sprite(), dust_cloud_sprite(), dust_whirl_sprite(), villager_sprite()]


# ---- level devices in the cave: a three-floor elevator, a lever and the grate it opens, a moving
# platform on its track, a spear trap, a thorn bush and a tile slot ------------------------------

# Tags appended to the demo map's tags (after the game-start ones) and the cells that carry them:
# (x, y, layer) -> tag text. The elevator "L" runs at the cave's east end, in the column LIFT_X and the next: doors
# on layer 1 at rows 7, 5 and 3 (floors 0, 1, 2) in the first, the cabin floor level with floor 0 at row 9, resting
# on the rock at row 10 before the first call, the call button outside on layer 0 in the column west of the door.
# The cabin is two columns wide, so that its rider stands beside the door at its button: on floor 0 it goes up to
# floor 1, there up to floor 2, there down to floor 0. The shaft's sides hold the rider in the cabin. The cabin and
# its doors are on the layer in front of the player's, where a player walking by is drawn behind them: in the
# middle of the cave's room, on the way east, a player passing it went behind its cage, and the tile slot behind its
# cabin could hardly be seen. At the cave's end nobody passes it, and a player walks up to it to ride it.
# The moving platform's own cell also holds its track: east, then back and forth between the cave's fifth and
# seventh columns with a second's wait at each end. The tile puzzle: the sun tile lies by the lever; set in the slot
# "sun_slot" it opens the grate "sun_gate" just before the lever's grate (the demo level's handler
# "trigger_sun_slot").
LIFT_X = CAVE_X + MIN_ZONE_W - 5
DEVICE_PLACES = {
    (LIFT_X, 7, 1): "pelevatord:L:0",
    (LIFT_X, 5, 1): "pelevatord:L:1",
    (LIFT_X, 3, 1): "pelevatord:L:2",
    (LIFT_X, 9, 1): "pelevatorp:L",
    (LIFT_X - 1, 7, 0): "pelevatorbu:L:0",
    (LIFT_X + 1, 7, 1): "pelevatorbu:L:1",
    (LIFT_X + 1, 5, 1): "pelevatorbu:L:2",
    (LIFT_X + 1, 3, 1): "pelevatorbd:L:0",
    # The hole reaches under the lever; the lever is named for its hint (the demo level's script).
    (CAVE_X + 1, 7, 0): "plever:cave_gate:*cave_lever,to_depths",
    (CAVE_X + 6, 6, 0): "pvgrate:cave_gate",
    (CAVE_X + 4, 2, 0): "pmplatform,re1",
    (CAVE_X + 6, 2, 0): "rw1",
    (CAVE_X + 5, 7, 0): "pstrap:u",
    (CAVE_X + 7, 7, 0): "ptbush",
    (CAVE_X + 4, 7, 0): "ptslot:*sun_slot",
    (CAVE_X + 1, 5, 0): "ppickup:tile_sun",
    (CAVE_X + 5, 6, 0): "pvgrate:sun_gate",
}
DEVICE_TAGS = sorted(set(DEVICE_PLACES.values()))


def device_cells(first_tag):
    """The cells of the device places: cave air carrying the tag. On layer 0 the air shows the
    cave's wall behind it; the elevator's places on layer 1, in front of the layer the player walks
    on, hold no tile: a wall there hid the player walking past the shaft."""
    def tiles(tag):
        return [] if all(layer == 1 for (_, _, layer), t in DEVICE_PLACES.items() if t == tag) else [CAVE_WALL]
    return [(tiles(tag), [], first_tag + i, 2) for i, tag in enumerate(DEVICE_TAGS)]


def device_cell(x, y, layer, first):
    """The cell index of a device place at (x, y, layer), or None."""
    tag = DEVICE_PLACES.get((x, y, layer))
    return None if tag is None else first + DEVICE_TAGS.index(tag)


def layered_sprite(name, w, h, origin, animations, layer_names=("body",), variants=1, attack=None, hit=False):
    """(name, descriptor, sheet) of a sprite whose frames stack one image per named layer.
    animations: [(animation, [[image per layer] per variant])] for still ones, or
    [(animation, frame count, [[image per layer] per frame, variant after variant])]; origin: the
    image point at the sprite's position. The local bounds are the image's box around that point.
    attack: None, or a function of the variant giving (attack polygons, attack vector) of its
    frames; hit: the image's box is the hit zone of every frame."""
    images, anims = [], []
    ox, oy = origin
    for entry in animations:
        anim, rows = entry[0], entry[-1]
        count = entry[1] if len(entry) == 3 else 1
        frames = []
        for k, layer_images in enumerate(rows):
            placements = []
            for image in layer_images:
                images.append(image)
                placements += [[-ox, -oy], len(images)]
            zones, vector = attack(k // count) if attack else ([], [0, 0])
            hits = [box_polygon(-ox, -oy, w - ox, h - oy)] if hit else []
            frames += [placements, box(0, 0, w, h), box(-ox, -oy, w - ox, h - oy), zones, hits, [],
                       [0, 0], [0, 0], [0, 0], [0, 0], [0, 0], vector, [box(0, 0, 0, 0), []]]
        anims.append([anim, "", 0, "", [box(0, 0, count, len(rows) // count), frames]])
    sheet_w = w * len(images)
    sheet_px = [TRANSPARENT] * (sheet_w * h)
    for i, (_, _, px) in enumerate(images):
        for y in range(h):
            for x in range(w):
                sheet_px[y * sheet_w + i * w + x] = px[y * w + x]
    items = ["tallow sprite", 142, 0, name, box(0, 0, w, h), box(-ox, -oy, w - ox, h - oy), anims,
             [box(i * w, 0, (i + 1) * w, h) for i in range(len(images))],
             [[n, i] for i, n in enumerate(layer_names)],
             sum(([n, i, "", "", "", 0] for i, n in enumerate(layer_names)), []), [], False, variants]
    return (name, "".join(text_value(v, 0) for v in [items]), (sheet_w, h, sheet_px))


def device_sprites():
    def rect(w, h, colour, rim, x0=0, y0=0, x1=None, y1=None):
        x1, y1 = w if x1 is None else x1, h if y1 is None else y1
        return blob_image(w, h, colour, rim, lambda x, y: x0 <= x < x1 and y0 <= y < y1)

    def disc(w, h, colour, rim, r):
        return blob_image(w, h, colour, rim, lambda x, y: math.hypot(x - w / 2 + 0.5, y - h / 2 + 0.5) < r)

    steel, steel_rim = (150, 155, 165), (70, 75, 85)
    brass, brass_rim = (210, 170, 70), (110, 80, 30)
    empty = rect(8, 8, (0, 0, 0), (0, 0, 0), 0, 0, 0, 0)
    out = []
    # The elevator: door panels that part as it opens, a display whose digit layers light one at a
    # time over a dark plate, buttons of three looks (plain, up, down), the cabin floor.
    # The doors are grilles in a frame, as of a cage lift: the shaft stands in front of the cave's
    # floor (the cabin is a layer nearer than the player walking past), and a player passing behind
    # solid doors vanished; through the bars the player stays in sight.
    def grille(x, y):
        frame = x < 3 or x >= 29 or y < 3 or y >= 61
        bar = (x - 3) % 7 < 3
        crossbar = 20 <= y < 23 or 41 <= y < 44
        return 0 <= x < 32 and 0 <= y < 64 and (frame or bar or crossbar)

    doors = []
    for opening in range(4):
        gap = opening * 4
        doors.append(blob_image(32, 64, steel, steel_rim, lambda x, y, g=gap: grille(x, y) and abs(x - 15.5) >= g))
    door_anims = [("closed", [[doors[0]]]), ("open", [[doors[2]]]), ("opened", [[doors[3]]]), ("close", [[doors[1]]])]
    out.append(layered_sprite("elevator_door", 32, 64, (16, 32), door_anims))
    digit_layers = [rect(16, 8, (255, 230, 120), (200, 150, 40), 2 + d % 5 * 2, 2, 4 + d % 5 * 2, 6) for d in range(9)]
    plates = [rect(16, 8, (40, 40, 50), (20, 20, 25)) for _ in range(9)]
    out.append(layered_sprite("elevator_floor_display", 16, 8, (8, 4), [("idle", [digit_layers + plates])],
                              [str(d) for d in range(9)] + [str(d) + "_bg" for d in range(9)]))
    # A button is pressed with <up> by a player whose body overlaps it: set in a plate half a cell
    # wide, it is within reach from anywhere in its cell. The bare button, a quarter cell wide, was
    # in reach only from a narrow spot, and a player standing by the call button between it and the
    # lever a cell to its west pulled the lever.
    def button_image(colour):
        plate = rect(16, 16, (72, 74, 84), (36, 37, 44))[2]
        face = rect(16, 16, colour, brass_rim, 4, 4, 12, 12)[2]
        return 16, 16, [f if f != TRANSPARENT else p for f, p in zip(face, plate)]
    button = {state: [[button_image(colour)] for _ in range(3)]
              for state, colour in (("off", brass), ("on", (255, 90, 60)))}
    out.append(layered_sprite("elevator_button", 16, 16, (8, 8), list(button.items()), variants=3))
    # The cabin floor is the top of a box reaching 16 pixels below the position, where it rests; it
    # reaches from the door's column over the next one, between the shaft's sides.
    out.append(layered_sprite("elevator_platform", 64, 64, (16, 48), [("idle", [[rect(64, 64, steel, steel_rim, 0, 0, 64, 8)]])]))
    # Switches, platform, grates, traps and the tile slot.
    # A lever's or switch's plate on the wall, at a person's middle, and its long handle, which
    # reaches up above the head of the player standing at it: leaning left with a red knob when off,
    # right with a green one when on. (A short handle in the plate was hidden behind the player who
    # pulled it, and a newcomer took the lever for broken; the bare handle, a quarter cell wide and
    # dark on the dark wall, went unseen.)
    def switch_image(lean, knob_colour):
        w, h, pivot, top = 16, 48, 40, 5
        plate = rect(w, h, (96, 96, 108), (40, 40, 48), 2, 32, 14, 48)[2]
        knob_x = 8 + lean

        def on_handle(x, y):
            along = 8 + lean * (pivot - y) / (pivot - top)
            return top <= y <= pivot and abs(x + 0.5 - along) < 1.6
        handle = blob_image(w, h, steel, steel_rim, on_handle)[2]
        ball = blob_image(w, h, knob_colour, shade(knob_colour, 0.5),
                          lambda x, y: math.hypot(x + 0.5 - knob_x, y + 0.5 - top) < 3.6)[2]
        return w, h, [b if b != TRANSPARENT else hd if hd != TRANSPARENT else p for b, hd, p in zip(ball, handle, plate)]
    out.append(layered_sprite("wall_switch", 16, 48, (8, 40), [
        ("off", [[switch_image(-4, (220, 50, 40))]]), ("on", [[switch_image(4, (60, 200, 70))]])]))
    out.append(layered_sprite("platform", 64, 8, (32, 4), [("idle", [[rect(64, 8, (140, 100, 60), (80, 55, 30))]])]))
    out.append(layered_sprite("vgrate", 8, 64, (4, 32), [("idle", [[blob_image(
        8, 64, steel, steel_rim, lambda x, y: x in (1, 2, 5, 6) or y % 8 < 2)]])]))
    out.append(layered_sprite("hgrate", 64, 8, (32, 4), [("idle", [[blob_image(
        64, 8, steel, steel_rim, lambda x, y: y in (1, 2, 5, 6) or x % 8 < 2)]])]))
    out += spear_trap_sprites()
    out.append(layered_sprite("thorn_bush", 32, 24, (16, 23), [("idle", [[blob_image(
        32, 24, (50, 110, 40), (25, 60, 20), lambda x, y: math.hypot(x - 15.5, (y - 16) * 1.6) < 14 or (x + y) % 7 == 0 and y > 4)]])]))
    slot = {state: [[rect(16, 16, (60, 60, 70), colour)]] for state, colour in (("idle", (90, 90, 100)),
                                                                               ("off", (90, 90, 100)), ("on", (150, 120, 220)))}
    out.append(layered_sprite("tile_null", 16, 16, (8, 8), list(slot.items())))
    for tile, colour in (("tile_sun", (240, 200, 60)), ("tile_moon", (190, 200, 230))):
        out.append(layered_sprite(tile, 16, 16, (8, 8), [(state, [[disc(16, 16, colour, (90, 90, 100), 6)]])
                                                         for state in ("idle", "off", "on")]))
    return out


# ---- the spear traps, the train and its station -------------------------------------------------

def spear_trap_sprites():
    """"vspear_trap" (4 x 32) and "hspear_trap" (32 x 4): a wooden shaft (layer "shaft") and a steel
    tip (layer "tip"); variant 0 points down or right, variant 1 up or left. The tip's box is the
    attack zone, the attack vector along the spear."""
    wood, wood_rim = (120, 90, 60), (70, 50, 30)
    steel, steel_rim = (220, 220, 230), (120, 120, 130)

    def spear(w, h, tip_box, shaft_box):
        def inside(b):
            return lambda x, y: b[0] <= x < b[2] and b[1] <= y < b[3]
        return [blob_image(w, h, wood, wood_rim, inside(shaft_box)), blob_image(w, h, steel, steel_rim, inside(tip_box))]

    def tip_zone(ox, oy, b):
        x0, y0, x1, y1 = b[0] - ox, b[1] - oy, b[2] - ox, b[3] - oy
        return [[[x0, y0], [x1, y0], [x1, y1], [x0, y1]]]

    out = []
    for name, w, h, boxes, vectors in (
            ("vspear_trap", 4, 32, [((0, 24, 4, 32), (1, 0, 3, 24)), ((0, 0, 4, 8), (1, 8, 3, 32))], ([0, 16], [0, -16])),
            ("hspear_trap", 32, 4, [((24, 0, 32, 4), (0, 1, 24, 3)), ((0, 0, 8, 4), (8, 1, 32, 3))], ([16, 0], [-16, 0]))):
        origin = (w // 2, h // 2)
        variants = [spear(w, h, tip, shaft) for tip, shaft in boxes]
        out.append(layered_sprite(name, w, h, origin, [("idle", variants)], ("shaft", "tip"), 2,
                                  attack=lambda v, o=origin, b=boxes, vs=vectors: (tip_zone(o[0], o[1], b[v][0]), vs[v]),
                                  hit=True))
    return out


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
STATION_W, STATION_H = 128, MIN_ZONE_H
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


# ---- the game's start: the player's entry "e0" and a water cell in "demo", the title picture and
# the window icon ------------------------------------------------------------------------------

# Tags and cells appended to the demo map's tables (tag indices follow the six above). The pond's
# cell carries no "water" tag: that tag sets the level's one water line, below which everything
# acts and draws as water, so it belongs only where a level is flooded from its bottom up. The pond
# is water by its tile alone.
GAME_START_TAGS = ["e0"]
GAME_START_CELLS = [
    ([SKY, POST], [], 6, 1),   # the player's entry point, outside, by the post at the slime's hollow
    ([UNSEEN_WATER], [], 0, 1),  # a cell of the pond (layer 1 shows its water)
]


def game_start_cell(x, y, layer, first):
    """The cell index of the game-start cells at (x, y, layer), or None."""
    if (x, y, layer) == (2, 7, 0):  # on the grass of layer 0, where the player stands, east of the slime's hollow
        return first
    if (x, y, layer) == (6, 8, 0):
        return first + 1
    return None


# ---- creatures of the demo map: critters on the meadow, a fish in the pond, monsters in the cave ------

# (tag, zone index, tiles, (x, y, layer)) of each creature placed on the demo map.
CREATURES = [
    ("ccamel", 1, [], (13, 7, 0)),
    ("cgoat", 1, [], (0, 7, 0)),
    ("@spawn:bird()", 1, [], (5, 7, 0)),  # far enough from the player's start not to take off at once
    ("@spawn:frog()", 1, [], (4, 6, 0)),  # on the step
    ("cglowfish", 1, [4], (7, 8, 1)),  # in the pond's water of layer 1 (see UNSEEN_WATER)
    ("@spawn:snail()", 2, [], (CAVE_X + 3, 1, 0)),
    ("@spawn:spider()", 2, [], (CAVE_X + 7, 1, 0)),  # clear of the moving platform's track
    ("@spawn:hive()", 2, [], (CAVE_X + 1, 1, 0)),
    ("cmoth", 2, [], (CAVE_X + 4, 3, 0)),
    ("@spawn:wandering_shade()", 2, [], (CAVE_X + 3, 7, 0)),
    # The elder by the camel east of the pond, who gives the sword, and a weak creature to try it on
    # in the hollow at the meadow's west end, beside the practice target, where the elder sends the
    # player first: it wakes when a player with a sword comes to the hollow's edge, not while the
    # elder speaks, and its hops never take it out of the hollow. The elder drops from row 6 onto
    # the grass, the slime is placed at the height of the grass and drops into the hollow. The elder
    # stands west of the camel, on the side a newcomer comes from: in the camel's column he stood
    # behind its body, and a player talking to him hid the rest of him.
    ("@spawn:make_elder():*elder", 1, [], (12, 6, 0)),
    ("@spawn:make_meadow_slime()", 1, [], (HOLLOW_CELL[0], 6, 0)),
]
CREATURE_TAGS = [tag for tag, _, _, _ in CREATURES]


def creature_cells(first_tag):
    """The map cells of the creatures, in the order of CREATURES; their tags follow first_tag."""
    return [(tiles or [SKY if zone == 1 else CAVE_WALL], [], first_tag + i, zone)
            for i, (_, zone, tiles, _) in enumerate(CREATURES)]


def creature_cell(x, y, layer, first):
    """The cell index of a creature's cell at (x, y, layer), or None."""
    for i, (_, _, _, at) in enumerate(CREATURES):
        if at == (x, y, layer):
            return first + i
    return None


def title_picture():
    """The title picture "title.2" (drawn at half size in the middle of the title screen, in the sky
    above the stage): the game's name and the line that says how the menu opens (any key does, on
    the title screen), in letters with a dark rim and nothing around them, so that the sky shows."""
    w, h = 1024, 320
    name_cols, prompt_cols = word_columns("VELLORAN DEMO"), word_columns("PRESS ANY KEY FOR THE MENU")
    name_size, prompt_size = 12, 4
    name_x0, prompt_x0 = (w - len(name_cols) * name_size) // 2, (w - len(prompt_cols) * prompt_size) // 2
    name_y0, prompt_y0 = 96, 200

    def lettering(x, y):
        if bar_letters(x, y, name_x0, name_y0, name_cols, name_size):
            return 1
        if bar_letters(x, y, prompt_x0, prompt_y0, prompt_cols, prompt_size):
            return 2
        return 0

    rim = 4
    px = []
    for y in range(h):
        for x in range(w):
            letter = lettering(x, y)
            if letter == 1:
                px.append(pixel(*shade((250, 235, 170), 1.0 - 0.25 * ((y - name_y0) / (5 * name_size)))))
            elif letter == 2:
                px.append(pixel(250, 250, 255))
            elif any(lettering(x + dx, y + dy) for dx in (-rim, 0, rim) for dy in (-rim, 0, rim)):
                px.append(pixel(30, 40, 90))
            else:
                px.append(TRANSPARENT)
    return w, h, px


def window_icon():
    """The window icon: a green hill under a yellow sun, 32 x 32."""
    px = []
    for y in range(32):
        for x in range(32):
            if (x - 22) ** 2 + (y - 9) ** 2 < 30:
                px.append(pixel(250, 210, 60))
            elif y > 20 - int(6 * math.sin(x / 10.0)):
                px.append(pixel(60, 150, 70))
            else:
                px.append(TRANSPARENT)
    return 32, 32, px


# ---- the achievements' icons: 64 x 64, one flat colour on nothing, gold once unlocked and grey
# before ("<name>_un"); an achievement without its own icons shows the plain medal "default" ---------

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


def banner_picture(w, h, background, rim, seed, motif):
    """A framed banner: a dark gradient, a rim, and a motif drawn by motif(x, y) -> colour or None."""
    px = []
    for y in range(h):
        for x in range(w):
            edge = min(x, y, w - 1 - x, h - 1 - y)
            m = motif(x, y)
            if edge < 3:
                px.append(pixel(*rim))
            elif m is not None:
                px.append(pixel(*m))
            else:
                f = 0.55 + 0.45 * y / h + 0.1 * noise(x, y, seed)
                px.append(pixel(*shade(background, f)))
    return w, h, px


def bar_letters(x, y, x0, y0, pattern, size):
    """True where a blocky word of 5-row glyph columns (pattern: list of column bit masks) is lit."""
    cx, cy = (x - x0) // size, (y - y0) // size
    if cx < 0 or cy < 0 or cy >= 5 or cx >= len(pattern):
        return False
    return (pattern[cx] >> cy) & 1 == 1


# Glyph columns (bit 0 = top row) for the few capitals the banners need; 0 is a gap.
GLYPHS = {
    "A": [30, 5, 5, 30], "C": [14, 17, 17, 10], "D": [31, 17, 17, 14], "E": [31, 21, 21, 17],
    "G": [14, 17, 21, 29], "H": [31, 4, 4, 31], "I": [17, 31, 17], "L": [31, 16, 16, 16], "M": [31, 2, 4, 2, 31],
    "N": [31, 2, 4, 31], "O": [14, 17, 17, 14], "P": [31, 5, 5, 2], "R": [31, 5, 13, 18],
    "T": [1, 31, 1], "V": [3, 12, 16, 12, 3], "1": [18, 31, 16], " ": [0, 0],
    "S": [18, 21, 21, 9], "Y": [1, 2, 28, 2, 1], "K": [31, 4, 10, 17], "F": [31, 5, 5, 1], "U": [31, 16, 16, 31],
}


def word_columns(text):
    cols = []
    for ch in text:
        cols += GLYPHS[ch] + [0]
    return cols


def word_motif(text, w, h, size, colour):
    cols = word_columns(text)
    x0 = (w - len(cols) * size) // 2
    y0 = (h - 5 * size) // 2
    return lambda x, y: colour if bar_letters(x, y, x0, y0, cols, size) else None


def two_line_motif(text, note, w, h, size, note_size, colour):
    """The word over a smaller note line, the pair centred in the picture."""
    cols, note_cols = word_columns(text), word_columns(note)
    gap = 2 * note_size
    y0 = (h - 5 * size - gap - 5 * note_size) // 2
    x0, note_x0 = (w - len(cols) * size) // 2, (w - len(note_cols) * note_size) // 2
    note_y0 = y0 + 5 * size + gap
    return lambda x, y: colour if (bar_letters(x, y, x0, y0, cols, size)
                                   or bar_letters(x, y, note_x0, note_y0, note_cols, note_size)) else None


def write_command_pictures(root):
    """The pictures the scene-script commands show: "game_over.2", "title_big.2", "chapter_1.2".
    The game over waits for any key with nothing else on screen, so its picture says so."""
    for name, text, note, (w, h), background, rim, colour, seed in (
            ("game_over.2", "GAME OVER", "PRESS ANY KEY", (384, 96), (70, 20, 20), (200, 120, 90), (250, 220, 200), 23),
            ("title_big.2", "VELLORAN", "", (640, 160), (30, 40, 90), (200, 190, 140), (250, 240, 200), 29),
            ("chapter_1.2", "CHAPTER 1", "", (320, 64), (40, 70, 40), (180, 200, 150), (240, 250, 220), 31)):
        if note:
            motif = two_line_motif(text, note, w, h, 7, 4, colour)
        else:
            size = max(2, min(w // (len(word_columns(text)) + 4), h // 8))
            motif = word_motif(text, w, h, size, colour)
        w2, h2, px = banner_picture(w, h, background, rim, seed, motif)
        write(os.path.join(root, "bitmaps", name + ".bitmap"), bitmap_bytes(w2, h2, px))


def write_game_start_data(root):
    w, h, px = title_picture()
    write(os.path.join(root, "bitmaps", "title.2.bitmap"), bitmap_bytes(w, h, px))
    w, h, px = window_icon()
    write(os.path.join(root, "bitmaps", "window_icon.bitmap"), bitmap_bytes(w, h, px))


# The title screen's map and a small repeating background map, for the scene scripts.

def map_file(tile_set, tags, zones, cells, width, height, layer_fns):
    """A map file of version 7; each function of layer_fns gives the cell index at (x, y)."""
    out = bytearray(struct.pack("<I", 7) + string(tile_set))
    out += struct.pack("<I", len(tags)) + b"".join(string(t) for t in tags)
    out += struct.pack("<I", len(zones)) + b"".join(string(z) for z in zones)
    out += struct.pack("<I", len(cells))
    for tiles, flags, tag, zone in cells:
        t = (tiles + [0] * 6)[:6]
        f = (flags + [0] * 6)[:6]
        out += struct.pack("<6H", *t) + bytes(f) + struct.pack("<HHB", tag, zone, 0)
    out += struct.pack("<III", width, height, len(layer_fns))
    for fn in layer_fns:
        for y in range(height):
            for x in range(width):
                out += struct.pack("<H", fn(x, y))
    return bytes(out)


def title_map_bytes():
    """The title screen's stage: a strip of grass three rows above the foot under a daylight sky with the entry cell
    "e0" at the left, clear of the title picture in the middle of the screen; as large as a zone
    of the game and larger, so that sky and earth fill the screen of the common windows too
    (1280x720 and the 1280x640 default window show 40 x 22.5 and 40 x 20 tiles at 1:1)."""
    cells = [([SKY], [], 0, 1), ([1], [], 0, 1), ([2], [], 0, 1), ([SKY], [], 1, 1)]
    width, height = 42, 26
    grass = height - 3

    def layer0(x, y):
        if y == grass:
            return 1
        if y > grass:
            return 2
        return 3 if (x, y) == (2, grass - 1) else 0

    return map_file("demo", ["", "e0"], ["", "title"], cells, width, height, (layer0,))


def hills_map_bytes():
    """The meadow's distant view, repeated sideways: sky, and hazy hills along its bottom rows, 8 x 16
    tiles."""
    cells = [([SKY], [], 0, 0), ([DISTANT_HILLTOP], [], 0, 0), ([DISTANT_HILLSIDE], [], 0, 0)]
    return map_file("demo", [""], [""], cells, 8, 16, (lambda x, y: 0 if y < 12 else 1 if y == 12 else 2,))


def meadow_front_map_bytes():
    """The bushes in front of the meadow: one row as wide as the meadow, a bush at four places."""
    cells = [([], [], 0, 0), ([FRONT_BUSH], [], 0, 0)]
    return map_file("demo", [""], [""], cells, MIN_ZONE_W, 1, (lambda x, y: 1 if x in (0, 5, 19, 26) else 0,))
# ---- the level-view demo: lights, glow, water, phases, four layers, a repeating background ---

def view_tile_image(kind):
    """Images 0-7 as the demo tile set; 8 a light spot for the light map; 9 distant hills."""
    if kind < 8:
        return tile_image(kind)
    px = []
    for y in range(TILE):
        for x in range(TILE):
            if kind == 8:
                d = math.hypot(x - 15.5, y - 15.5) / 16.0
                v = int(255 * (1 - d)) if d < 1 else 0
                px.append(pixel(v, v, v, v))
            else:
                n = noise(x, y, kind)
                top = 12 + int(6 * math.sin((x + 3) / 5.0))
                px.append(pixel(*shade((70, 90, 140), 0.8 + 0.2 * n)) if y >= top else pixel(*shade((150, 180, 230), 0.95 + 0.05 * n)))
    return px


def view_tileset_bytes():
    out = bytearray(struct.pack("<III", 5, TILE, TILE))
    out += struct.pack("<I", 2) + string("") + string("weak")
    # (flags, foreground, frames): flags 1 glow, 3 light, 0x80 water
    tiles = [
        (0, 0, [1]),          # 1 grass
        (0, 0, [2]),          # 2 dirt
        (0, 0, [3]),          # 3 brick
        (0x80, 0, [4, 5]),    # 4 water, animated
        (1, 0, [6]),          # 5 lamp glow
        (0, 1, [7]),          # 6 bush, foreground
        (0, 0, [8]),          # 7 slope
        (3, 0, [9]),          # 8 light spot
        (0, 0, [10]),         # 9 distant hills
        (0, 0, [3 | 1 << 13]),  # 10 brick, mirrored (used with phase flags)
    ]
    out += struct.pack("<I", len(tiles))
    for flags, fg, frames in tiles:
        out += bytes([flags, fg, 0, 0]) + string("")
        out += struct.pack("<I", len(frames)) + b"".join(struct.pack("<H", f) for f in frames)
    return bytes(out)


def layered_map_file(tile_set, zones, cells, width, height, layers, cell_at):
    out = bytearray(struct.pack("<I", 7) + string(tile_set))
    out += struct.pack("<I", 1) + string("")
    out += struct.pack("<I", len(zones)) + b"".join(string(z) for z in zones)
    out += struct.pack("<I", len(cells))
    for tiles, flags, zone in cells:
        t = (tiles + [0] * 6)[:6]
        f = (flags + [0] * 6)[:6]
        out += struct.pack("<6H", *t) + bytes(f) + struct.pack("<HHB", 0, zone, 0)
    out += struct.pack("<III", width, height, layers)
    for layer in range(layers):
        for y in range(height):
            for x in range(width):
                out += struct.pack("<H", cell_at(x, y, layer))
    return bytes(out)


def view_map_bytes():
    """64 x 32 cells, 4 layers. Zones: "valley" (x < 40) and "cave" (x >= 40) on every layer."""
    width, height, layers = 64, 32, 4
    zones = ["", "valley", "cave"]
    cells = []
    index = {}

    def c(tiles, flags=(), zone=1):
        key = (tuple(tiles), tuple(flags), zone)
        if key not in index:
            index[key] = len(cells)
            cells.append((list(tiles), list(flags), zone))
        return index[key]

    c([], [], 0)

    def ground(x):
        return 20 + int(2 * math.sin(x / 5.0))

    def cell_at(x, y, layer):
        zone = 2 if x >= 40 else 1
        g = ground(x)
        if layer == 0:  # the back wall of the cave with its lamps, bricks behind the valley's far side
            if zone == 2 and x % 8 == 4 and y == 12:
                return c([3, 5, 8], zone=zone)  # a lamp: glow tile and light tile on the wall
            if zone == 2 or (x > 28 and y > 10):
                return c([3], zone=zone)
            return c([], zone=zone)
        if layer == 1:  # the ground, a pool of water, lamps and their lights
            if zone == 2 and (y < 3 or y >= 26):
                return c([3], zone=zone)
            if zone == 2 and y >= g:
                return c([2], zone=zone)
            if zone == 1 and 14 <= x < 22 and y >= g - 1 and y < g + 3:
                return c([4], zone=zone)  # water
            if y == g:
                return c([1], zone=zone)
            if y > g:
                return c([2], zone=zone)
            if zone == 1 and 24 <= x < 28 and g - 3 <= y < g:
                return c([10, 3], [0x10, 0x20], zone)  # bricks that differ by phase
            return c([], zone=zone)
        if layer == 2:  # bushes in front
            if zone == 1 and y == g - 1 and x % 7 == 3:
                return c([6], zone=zone)
            return c([], zone=zone)
        if zone == 1 and 30 <= x < 34 and y == g - 1:  # layer 3: a slope in front of everything
            return c([7], zone=zone)
        return c([], zone=zone)

    # Cells are made while the grid is written; map_file asks cell_at before writing the cells.
    grid = [cell_at(x, y, l) for l in range(layers) for y in range(height) for x in range(width)]
    it = iter(grid)
    return layered_map_file("view", zones, cells, width, height, layers, lambda x, y, l: next(it))


def view_hills_map_bytes():
    """8 x 8 cells of distant hills over sky, for a repeating background layer."""
    cells = [([], [], 0), ([9], [], 0)]
    return layered_map_file("view", [""], cells, 8, 8, 1, lambda x, y, l: 1 if y >= 4 else 0)


# ---- sprite --------------------------------------------------------------------------------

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


def q(s):
    return "'" + s.replace("\\", "\\\\").replace("'", "\\'") + "'"


def text_value(v, depth):
    pad = "  " * depth
    if isinstance(v, bool):
        return pad + ("true" if v else "false") + ",\n"
    if isinstance(v, int):
        return pad + str(v) + ",\n"
    if isinstance(v, str):
        return pad + q(v) + ",\n"
    return pad + "[\n" + "".join(text_value(e, depth + 1) for e in v) + pad + "],\n"


def box(x0, y0, x1, y1):
    return [[x0, y0], [x1, y1]]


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


# ---- hex reversi sprites -------------------------------------------------------------------
# The board overlay's cells, pieces and score field. Each animation's frames are laid out frame
# index by direction; every sprite has the single layer "body" and its images in one row.

def hex_inside(px, py, half_width, half_height):
    """Distance inside a pointy-top hexagon centred on 0 (negative outside)."""
    ax, ay = abs(px), abs(py)
    slope = (half_height / 2.0) / half_width
    return min(half_width - ax, (half_height - ay - slope * ax) / math.hypot(1, slope))


def hex_cell_image(fill, border, hollow=False):
    w, h = 28, 32
    px = []
    for y in range(h):
        for x in range(w):
            d = hex_inside(x + 0.5 - w / 2, y + 0.5 - h / 2, 13, 15.5)
            if d < 0:
                px.append(TRANSPARENT)
            elif d < 2:
                px.append(pixel(*border))
            elif hollow:
                px.append(TRANSPARENT)
            else:
                px.append(pixel(*shade(fill, 0.9 + 0.2 * noise(x, y, 5))))
    return w, h, px


def piece_image(colour, rim, squash=1.0, shine=None):
    """A round piece seen edge-on by `squash` (1 flat on the board); `shine` puts a light spot at
    that angle of the rim."""
    w, h = 24, 24
    px = []
    for y in range(h):
        for x in range(w):
            dx, dy = (x + 0.5 - w / 2) / max(squash, 0.08), y + 0.5 - h / 2
            r = math.hypot(dx, dy)
            if r > 10:
                px.append(TRANSPARENT)
                continue
            c = rim if r > 8 else colour
            if shine is not None:
                sx, sy = 6 * math.cos(shine), 6 * math.sin(shine)
                glow = max(0.0, 1 - math.hypot(dx - sx, dy - sy) / 5)
                c = tuple(min(255, int(v + (255 - v) * glow)) for v in c)
            px.append(pixel(*c))
    return w, h, px


def score_field_image():
    w, h = 56, 30
    px = []
    for y in range(h):
        for x in range(w):
            cx = max(0.0, abs(x + 0.5 - w / 2) - (w / 2 - 8))
            cy = max(0.0, abs(y + 0.5 - h / 2) - (h / 2 - 8))
            d = math.hypot(cx, cy)
            if d > 8:
                px.append(TRANSPARENT)
            elif d > 6.5:
                px.append(pixel(70, 55, 35))
            else:
                px.append(pixel(*shade((150, 125, 90), 0.9 + 0.2 * noise(x, y, 9))))
    return w, h, px


def box_polygon(x0, y0, x1, y1):
    """A rectangle as a zone's polygon."""
    return [[x0, y0], [x1, y0], [x1, y1], [x0, y1]]


def still_frame(image, w, h, point=(0, 0), hit=False, top=None):
    """A centred frame; with hit, its whole box is its hit zone (something a sword or a trap can
    strike). top: the image's top row relative to the position, when it is not centred on it."""
    y0 = -(h // 2) if top is None else top
    hits = [box_polygon(-(w // 2), y0, w - w // 2, y0 + h)] if hit else []
    return [
        [[-(w // 2), y0], image],                # the one layer: offset, image
        box(0, 0, w, h),                         # frame box
        box(-(w // 2), y0, w - w // 2, y0 + h),  # local bounds
        [], hits, [],                            # no attack or block zones
        list(point), list(point), list(point), list(point), list(point), list(point),  # the six points
        [box(0, 0, 0, 0), []],                   # no alpha blocks
    ]


def ui_sprite(name, animations, point=(0, 0), frame_fn=None, sprite_bounds=None, hit=False):
    """animations: [(animation name, [[image per frame] per direction])], all images one size.
    frame_fn(image index, w, h) makes each frame (a still, centred frame unless given, hit as
    still_frame's); sprite_bounds replaces the centred bounds. Returns the descriptor text and the
    sheet (width, height, pixels)."""
    images = []
    anims = []
    for anim_name, rows in animations:
        frames = []
        for row in rows:
            for w, h, px in row:
                images.append((w, h, px))
                frames += frame_fn(len(images), w, h) if frame_fn else still_frame(len(images), w, h, point, hit)
        anims.append([anim_name, "", 0, "", [box(0, 0, len(rows[0]), len(rows)), frames]])
    w, h = images[0][0], images[0][1]
    sheet_w = w * len(images)
    sheet_px = [TRANSPARENT] * (sheet_w * h)
    for i, (_, _, px) in enumerate(images):
        for y in range(h):
            for x in range(w):
                sheet_px[y * sheet_w + i * w + x] = px[y * w + x]
    directions = max(len(rows) for _, rows in animations)
    items = [
        "tallow sprite",
        142,
        0,
        name,
        box(0, 0, w, h),
        sprite_bounds or box(-(w // 2), -(h // 2), w - w // 2, h - h // 2),
        anims,
        [box(i * w, 0, (i + 1) * w, h) for i in range(len(images))],
        [["body", 0]],
        ["body", 0, "", "", "", 0],
        [],
        False,
        directions,
    ]
    return "".join(text_value(v, 0) for v in [items]), (sheet_w, h, sheet_px)


def hex_reversi_sprites():
    """(name, descriptor, sheet) of each sprite the hex reversi board draws."""
    out = []
    plain = hex_cell_image((105, 85, 60), (60, 45, 30))
    # Directions: 0 plain, 1 a legal move, 2 plain, 3 the cursor (an outline drawn over the piece),
    # 4 a piece the cursor's move would flip.
    cells = [plain, hex_cell_image((80, 140, 80), (50, 95, 50)), plain,
             hex_cell_image((0, 0, 0), (255, 220, 60), hollow=True), hex_cell_image((90, 115, 170), (55, 70, 120))]
    out.append(("empty_hex",) + ui_sprite("empty_hex", [("idle", [[c] for c in cells])]))
    for name, colour, rim in (("black_piece", (35, 35, 40), (90, 90, 100)),
                              ("white_piece", (235, 235, 228), (165, 165, 160))):
        anims = [
            ("idle", [[piece_image(colour, rim)]]),
            # Turning over: flat, tilted, nearly edge-on.
            ("flip", [[piece_image(colour, rim, s) for s in (1.0, 0.55, 0.15)]]),
            ("shine", [[piece_image(colour, rim, 1.0, math.pi * (1.25 + 0.25 * i)) for i in range(6)]]),
        ]
        out.append((name,) + ui_sprite(name, anims))
    out.append(("hex_score_field",) + ui_sprite("hex_score_field", [("idle", [[score_field_image()]])]))
    return out


# ---- menu sprites --------------------------------------------------------------------------
# The settings menu's slider and the menu's selection mark. Every piece is centred on its origin.

def slider_piece(kind):
    """An 8 x 8 piece of the slider: the rail's ends and middle, the knob's top, middle and bottom."""
    w = h = 8
    rail = (120, 110, 95)
    rail_edge = (60, 52, 44)
    knob = (235, 200, 120)
    knob_edge = (120, 85, 40)
    px = []
    for y in range(h):
        for x in range(w):
            c = None
            if kind.endswith("_rail"):
                # A groove two pixels deep with a dark rim; the ends are closed by a rim column.
                if 3 <= y <= 4:
                    c = rail if y == 3 else shade(rail, 0.7)
                elif y in (2, 5):
                    c = rail_edge
                if (kind == "left_rail" and x == 3) or (kind == "right_rail" and x == 4):
                    c = rail_edge if 2 <= y <= 5 else None
                if (kind == "left_rail" and x < 3) or (kind == "right_rail" and x > 4):
                    c = None
            else:
                # The knob is 6 wide (x 1..6) and 24 tall over its three pieces, rounded at both ends.
                if 1 <= x <= 6:
                    c = knob if 2 <= x <= 5 else knob_edge
                    c = shade(c, 1.1 - 0.06 * x)
                    if kind == "top_slider":
                        if y < 2 or (y == 2 and x in (1, 6)):
                            c = None
                        elif y == 2 or (y == 3 and x in (1, 6)):
                            c = knob_edge
                    if kind == "bottom_slider":
                        if y > 5 or (y == 5 and x in (1, 6)):
                            c = None
                        elif y == 5 or (y == 4 and x in (1, 6)):
                            c = knob_edge
            px.append(TRANSPARENT if c is None else pixel(*c))
    return w, h, px


def skull_image(angle):
    """A 16 x 16 skull turned by `angle` about its vertical axis (0 facing the viewer)."""
    w, h = 16, 16
    squash = math.cos(angle)
    facing = squash > 0
    width = max(abs(squash), 0.15)
    bone = (230, 225, 205)
    dark = (40, 30, 30)
    px = []
    for y in range(h):
        for x in range(w):
            fx = (x + 0.5 - w / 2) / width
            fy = y + 0.5 - 7
            c = None
            if math.hypot(fx, fy) <= 6.5 or (fy > 0 and abs(fx) <= 4 and fy <= 8):
                c = shade(bone, 0.75 + 0.25 * (1 - abs(fx) / 8) - 0.02 * y)
                if facing:
                    eye = min(math.hypot(fx - 2.5, fy - 0.5), math.hypot(fx + 2.5, fy - 0.5))
                    if eye < 1.8 or (abs(fx) < 0.8 and 3 <= fy <= 4.5):
                        c = dark
                    if fy > 6 and abs(fx) < 4 and int(fx + 8) % 2 == 0:
                        c = dark
            px.append(TRANSPARENT if c is None else pixel(*c))
    return w, h, px


def menu_sprites():
    """(name, descriptor, sheet) of the settings slider and the menu's turning skull."""
    pieces = ["left_rail", "center_rail", "right_rail", "top_slider", "center_slider", "bottom_slider"]
    out = [("slider",) + ui_sprite("slider", [(p, [[slider_piece(p)]]) for p in pieces])]
    # The menu's turning skull is also the mage's flying skull of the crypt (crypt_sprites).
    out.append(flying_skull_sprite())
    return out


# ---- bubble and book borders ---------------------------------------------------------------
# The border box's pieces, 8 x 8 each, centred on their origin: "corner" frames 0-3 (top left, top
# right, bottom left, bottom right), "side" frames 0 top, 2 bottom, 4 right, 6 left (the odd frames
# repeat the even ones), and the tongue: "tongue0" sits on the edge, "tongue1" is the tip below or
# above it; frames 0 and 1 hang from the bottom edge pointing left and right, 2 and 3 rise from the
# top edge pointing left and right.

BORDER_STYLES = {
    # name: (outline, fill, dotted outline)
    "border_speech": ((240, 240, 240), (0, 0, 0), False),
    "border_thought": ((170, 190, 230), (0, 0, 0), True),
    "border_hint": ((250, 210, 80), (0, 0, 0), False),
    "border_book": ((110, 70, 40), (238, 195, 154), False),
}


def border_piece(style, kind, frame):
    """One 8 x 8 piece. Coordinates are turned so that every piece is drawn as if it sat on the top
    edge (sides), the top-left corner (corners) or hung from the bottom edge pointing left (tongue)."""
    outline, fill, dotted = BORDER_STYLES[style]
    w = h = 8
    px = []
    for y in range(h):
        for x in range(w):
            c = None
            if kind == "side":
                # Distance from the outer edge: the top row for the top side, and so on.
                d = {0: y, 1: y, 2: 7 - y, 3: 7 - y, 4: 7 - x, 5: 7 - x, 6: x, 7: x}[frame]
                along = x if frame in (0, 1, 2, 3) else y
                if 2 <= d <= 3 and not (dotted and along % 4 == 3):
                    c = outline
                elif d >= 4:
                    c = fill
            elif kind == "corner":
                # Mirror into the top-left corner; the box's inside is towards (8, 8).
                mx = x if frame in (0, 2) else 7 - x
                my = y if frame in (0, 1) else 7 - y
                r = math.hypot(8 - (mx + 0.5), 8 - (my + 0.5))
                if r <= 4.5:
                    c = fill
                elif r <= 6.2 and not (dotted and (mx + my) % 4 == 3):
                    c = outline
            else:
                # Mirror into frame 0: hanging from the bottom edge, the tip towards the left.
                mx = x if frame in (0, 2) else 7 - x
                my = y if frame in (0, 1) else 7 - y
                if kind == "tongue0":
                    # Continues the box's fill through the edge; a wedge narrowing downwards.
                    left, right = 1 + my // 2, 7
                    if left <= mx <= right:
                        c = fill if left + 1 < mx < right and my < 7 else outline
                else:
                    # The tip: narrowing to a point at the lower left.
                    left, right = my, 7 - my // 2
                    if left <= mx <= right:
                        c = fill if left + 1 < mx < right - 1 and my < 6 else outline
            px.append(TRANSPARENT if c is None else pixel(*c))
    return w, h, px


def border_sprites():
    """(name, descriptor, sheet) of the four border sprites of bubbles and books."""
    out = []
    for style in BORDER_STYLES:
        anims = [
            ("corner", [[border_piece(style, "corner", f) for f in range(4)]]),
            ("side", [[border_piece(style, "side", f) for f in range(8)]]),
            ("tongue0", [[border_piece(style, "tongue0", f) for f in range(4)]]),
            ("tongue1", [[border_piece(style, "tongue1", f) for f in range(4)]]),
        ]
        out.append((style,) + ui_sprite(style, anims))
    return out


# ---- book illustrations --------------------------------------------------------------------

def illustration_image(kind):
    """A small picture for a book: "hills" (hills under a sun), "tower" (a tower at night) or "vault"
    (an arch of brick beside its ghostly twin)."""
    w, h = 96, 56
    px = []
    for y in range(h):
        for x in range(w):
            if kind == "vault":
                c = shade((40, 35, 45), 0.9 + 0.2 * noise(x, y, 7))
                for cx, tint in ((28, (160, 60, 45)), (68, (150, 170, 230))):
                    d = math.hypot(x - cx, (y - 26) * 1.2)
                    if 14 < d < 22 and y < 50 or (abs(x - cx) > 14 and abs(x - cx) < 22 and 26 <= y < 50):
                        c = shade(tint, 0.8 + 0.3 * noise(x, y, 8))
                if y >= 50:
                    c = (70, 60, 55)
            elif kind == "hills":
                sky = shade((120, 170, 225), 1.1 - 0.4 * y / h)
                c = sky
                if math.hypot(x - 72, y - 14) < 8:
                    c = (250, 220, 90)
                ground = 38 + 7 * math.sin(x / 11.0) + 4 * math.sin(x / 5.0 + 1)
                if y > ground:
                    c = shade((80, 150, 70), 0.85 + 0.2 * noise(x, y, 3))
            else:
                c = shade((25, 30, 60), 1.0 + 0.3 * y / h)
                if noise(x, y, 5) > 0.985:
                    c = (230, 230, 200)
                if 40 <= x <= 54 and y > 12:
                    c = shade((95, 90, 100), 0.9 + 0.2 * noise(x, y, 6))
                    if 45 <= x <= 49 and 20 <= y <= 26:
                        c = (240, 200, 90)
                if 38 <= x <= 56 and 8 <= y <= 12 and (x - 38) % 4 < 2:
                    c = (95, 90, 100)
                if y > 50:
                    c = (30, 50, 30)
            px.append(pixel(*c))
    return w, h, px


# ---- characters, doors, items and touch props ----------------------------------------------

def blob_image(w, h, colour, rim, shape):
    """A w x h image: pixels where shape(x, y) holds, in colour, with a darker rim."""
    px = [TRANSPARENT] * (w * h)
    for y in range(h):
        for x in range(w):
            if shape(x, y):
                edge = not (shape(x - 1, y) and shape(x + 1, y) and shape(x, y - 1) and shape(x, y + 1))
                px[y * w + x] = pixel(*(rim if edge else colour))
    return w, h, px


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


# ---- creatures and monsters: frogs, fish, moths, gas clouds, spiders, hives, wasps and their kin ----

def standing_frame(image, w, h, drop=0):
    """A frame standing on its position (its feet one pixel below it, or drop pixels further down),
    its body to be hit, a bite in front and a mouth to spit from."""
    top = -(h - 1) + drop
    left = -(w // 2)
    mid = (top - drop) // 2 + drop
    return [
        [[left, top], image],
        box(0, 0, w, h),
        box(left, top, w + left, 1 + drop),
        [[[0, mid], [w + left + 6, mid], [w + left + 6, drop], [0, drop]]],  # the bite in front
        [[[left, top], [w + left, top], [w + left, 1 + drop], [left, 1 + drop]]],  # the body
        [],
        [w + left, mid], [0, mid], [0, top + 2], [0, mid], [0, drop], [0, drop],
        [box(0, 0, 0, 0), []],
    ]


def creature_sprite(name, w, h, colour, rim, animations, shape, drop=0):
    """One sprite of a creature: for each (animation, frame count), frames of the shape drawn with
    the frame's number (so that each state and frame looks a little different); drop moves the
    feet that many pixels below the position."""
    anims = []
    index = 0
    for anim, count in animations:
        row = []
        for f in range(count):
            row.append(blob_image(w, h, shade(colour, 0.9 + 0.2 * ((index + f) % 3) / 2), rim,
                                  lambda x, y, k=index + f: shape(x, y, k)))
        index += count
        anims.append((anim, [row]))
    return (name,) + ui_sprite(name, anims, frame_fn=lambda i, fw, fh: standing_frame(i, fw, fh, drop),
                               sprite_bounds=box(-(w // 2), -(h - 1) + drop, w - w // 2, 1 + drop))


def creature_sprites():
    """(name, descriptor, sheet) of the creatures and monsters, with the animations their states
    show, and of the missiles and the particle they throw."""
    def blob(w, h, wobble=1.0):
        def shape(x, y, k):
            cx, cy = (w - 1) / 2, (h - 1) / 2 + 0.5 * math.sin(k)
            return math.hypot((x - cx) / (w / 2), (y - cy) / (h / 2 - wobble * 0.3 * (k % 2))) < 1
        return shape

    def legged(w, h):
        def shape(x, y, k):
            body = math.hypot((x - w / 2) / (w / 2.4), (y - h / 2) / (h / 3)) < 1
            legs = y >= h / 2 and any(abs(x - lx - (k % 2)) < 1.2 for lx in range(2, w - 1, max(3, w // 5)))
            return body or legs
        return shape

    def spiky(w, h):
        def shape(x, y, k):
            a = math.atan2(y - h / 2, x - w / 2)
            r = (min(w, h) / 2 - 1) * (0.75 + 0.25 * abs(math.sin(4 * a + k * 0.3)))
            return math.hypot(x - w / 2, y - h / 2) < r
        return shape

    c = creature_sprite
    frog = [("idle", 1), ("jump", 1), ("fall", 1), ("land", 1), ("jump0", 1), ("jump1", 1), ("jump2", 1)]
    return [
        c("frog_green", 16, 12, (90, 170, 70), (40, 90, 30), frog, blob(16, 12)),
        c("glowfish", 16, 10, (250, 230, 90), (170, 140, 30), [("swim", 2)], blob(16, 10)),
        # 28 pixels tall in a pool one cell (32 pixels) deep, placed at the cell's middle: its
        # feet 13 pixels lower keep all of it under the water.
        c("dopefish_original_size", 40, 28, (90, 160, 90), (40, 90, 40), [("swim", 2), ("snap", 2)], blob(40, 28), 13),
        c("moth", 10, 8, (230, 220, 160), (140, 130, 90), [("fly", 2)], blob(10, 8, 3)),
        c("yellow_cloud", 48, 40, (220, 220, 60), (150, 150, 20),
          [("appear", 4), ("idle", 2), ("disappear", 4)], blob(48, 40, 4)),
        c("spider", 16, 12, (60, 50, 60), (20, 15, 20), [("crawl", 2), ("hang", 1), ("walk", 2)], legged(16, 12)),
        c("hive", 20, 24, (200, 160, 70), (120, 90, 30), [("closed", 1), ("idle", 1)], blob(20, 24)),
        c("red_wasp", 12, 10, (200, 60, 40), (90, 30, 20), [("fly", 2)], blob(12, 10, 2)),
        c("fly", 6, 6, (40, 40, 40), (10, 10, 10), [("fly", 2)], blob(6, 6, 2)),
        c("lurker", 24, 20, (110, 80, 120), (60, 40, 70),
          [("idle", 1), ("blink", 5), ("rise", 2), ("attack", 2), ("sink", 2)], blob(24, 20)),
        c("shroom_hopper", 16, 18, (200, 80, 80), (110, 40, 40),
          # "jump" is shown in the tick the hop starts, before its speed picks jump0-jump2.
          [("idle", 1), ("prejump", 2), ("jump", 1), ("jump0", 1), ("jump1", 1), ("jump2", 1), ("land", 1),
           ("explode", 4)],
          blob(16, 18)),
        c("mini_slime_green", 14, 10, (90, 200, 90), (40, 110, 40),
          [("hang", 1), ("drop", 2), ("fall", 1), ("land", 2), ("idle", 1), ("launch", 2), ("jump", 1)], blob(14, 10, 2)),
        c("urchin", 16, 16, (70, 50, 110), (30, 20, 60), [("walk", 2), ("grow", 2), ("big", 2)], spiky(16, 16)),
        c("spitter", 16, 20, (90, 150, 60), (40, 80, 30), [("idle", 1), ("prepare", 2), ("attack", 3)], blob(16, 20)),
        # A spore placed on the map keeps an empty state while it drifts: its look is the animation of
        # that empty name.
        c("gas_spore", 12, 12, (210, 200, 80), (130, 120, 40), [("", 2), ("idle", 1), ("explode", 4)],
          blob(12, 12, 2)),
        c("wandering_shade", 16, 32, (120, 120, 160), (60, 60, 90), [("walk", 2), ("grow", 2)], blob(16, 32)),
        c("scorpion", 24, 14, (170, 110, 50), (90, 55, 20), [("idle", 1), ("walk", 2), ("attack", 7)], legged(24, 14)),
        # The statue is placed 16 pixels above the middle of its cell, a cell above the floor: its
        # feet lie 64 pixels below its position, on the floor under the cell below. The cracks it
        # bursts stone shards from as it wakes lie up to 52 pixels below its position, so all of
        # them open above the floor, which then stops the shards.
        c("giant_spider", 48, 32, (120, 120, 110), (60, 60, 55),
          [("petrified", 1), ("unpetrify", 8), ("launch", 2), ("jump", 1), ("idle", 1)], legged(48, 32), 63),
        c("rock_crab", 20, 12, (130, 120, 110), (70, 65, 60), [("idle", 1), ("walk", 2), ("jump", 2)], legged(20, 12)),
        c("snapper", 24, 14, (70, 110, 150), (30, 60, 90), [("swim", 2), ("snap", 2)], blob(24, 14)),
        c("boar", 32, 20, (120, 80, 50), (60, 40, 25),
          [("idle", 1), ("sniff", 2), ("walk", 2), ("stomp", 2), ("run", 2)], legged(32, 20)),
        c("green_worm", 16, 20, (110, 180, 80), (50, 100, 30), [("walk", 1), ("attack", 4)], blob(16, 20)),
        c("stone_shard", 4, 4, (150, 150, 140), (90, 90, 85), [("idle", 1)], blob(4, 4, 0)),
        c("purple_acid_chunk", 6, 6, (170, 60, 200), (90, 20, 110), [("idle", 1)], blob(6, 6, 0)),
        c("seed", 4, 4, (140, 110, 50), (80, 60, 20), [("idle", 1)], blob(4, 4, 0)),
    ]


# ---- the phone ----------------------------------------------------------------------------------

def phone_picture():
    """704 x 1040: a dark rounded body, the 640 x 480 screen at (32, 32) and a lighter keypad panel."""
    w, h = 704, 1040
    radius = 48
    px = []
    for y in range(h):
        for x in range(w):
            cx = min(max(x, radius), w - 1 - radius)
            cy = min(max(y, radius), h - 1 - radius)
            if math.hypot(x - cx, y - cy) > radius:
                px.append(TRANSPARENT)
            elif 28 <= x < 676 and 28 <= y < 516:
                px.append(pixel(20, 24, 30))  # the screen's bezel; the app covers the inside
            elif 20 <= x < 684 and 524 <= y < 1020:
                px.append(pixel(*shade((70, 74, 84), 0.95 + 0.1 * noise(x // 4, y // 4, 5))))
            else:
                px.append(pixel(*shade((44, 48, 58), 0.95 + 0.1 * noise(x // 4, y // 4, 6))))
    return w, h, px


def phone_key_image(lit):
    """192 x 96: a rounded key, brighter when lit."""
    face, rim = ((120, 190, 255), (60, 110, 200)) if lit else ((150, 155, 165), (90, 94, 104))
    def shape(x, y):
        if not (0 <= x < 192 and 0 <= y < 96):
            return False
        cx, cy = min(max(x, 24), 167), min(max(y, 24), 71)
        return math.hypot(x - cx, y - cy) <= 24
    return blob_image(192, 96, face, rim, shape)


def phone_sprites():
    """(name, descriptor, sheet) of the phone's key, its image centred on the origin."""
    return [("phone_button",) + ui_sprite("phone_button", [("idle", [[phone_key_image(False)]]),
                                                             ("pressed", [[phone_key_image(True)]])])]


def app_icon(kind):
    """64 x 64 icons of the phone's home menu."""
    def inside(x, y):
        if not (0 <= x < 64 and 0 <= y < 64):
            return False
        if kind == "call":  # a handset: two ear pieces joined by an arc
            d = math.hypot(x - 32, y - 40)
            return (18 <= d <= 26 and y <= 40) or (abs(x - 12) < 8 and 34 <= y < 48) or (abs(x - 52) < 8 and 34 <= y < 48)
        if kind == "ringtone":  # a bell
            return (abs(x - 32) < 6 + (y - 8) * 0.45 and 8 <= y < 46) or (abs(x - 32) < 26 and 46 <= y < 50) or math.hypot(x - 32, y - 54) < 5
        if kind == "number_incrementor":  # a plus sign
            return (abs(x - 32) < 7 and 8 <= y < 56) or (abs(y - 32) < 7 and 8 <= x < 56)
        return math.hypot(x - 32, y - 32) < 24 and not (x > 32 and abs(y - 32) < (x - 32) * 0.7)  # pexil: a muncher
    colours = {"call": ((90, 210, 110), (30, 120, 50)), "ringtone": ((250, 210, 80), (160, 120, 20)),
               "number_incrementor": ((120, 170, 255), (40, 80, 170)), "pexil": ((255, 230, 60), (170, 130, 0))}
    face, rim = colours[kind]
    return blob_image(64, 64, face, rim, inside)


def phone_data(root):
    w, h, px = phone_picture()
    write(os.path.join(root, "bitmaps", "phone.2.bitmap"), bitmap_bytes(w, h, px))
    for kind in ("call", "ringtone", "number_incrementor", "pexil"):
        w, h, px = app_icon(kind)
        write(os.path.join(root, "bitmaps", "app_icons", kind + ".bitmap"), bitmap_bytes(w, h, px))


# ---- people and portable props -------------------------------------------------------------
# The demo person: one image per pose and weapon pose, 24 x 40 pixels with the feet at the
# bottom. Its position is one pixel above the feet (the local bounds reach one pixel below it), so
# it stands on a floor at its position's pixel row plus one.

PERSON_ANIMATIONS = [
    "idle", "walk", "run", "retreat", "jump0", "jump0_5", "jump1", "jump1_5", "jump2", "drop", "hang", "climb",
    "ascend",
    "attack", "jump_attack", "duck_attack", "duck", "duck_defend", "defend", "defend_up", "look_up",
    "post_jump", "downcast", "prone", "arise", "hit", "swim", "float", "draw0", "draw1", "drink", "eat_egg",
    "bed", "bed_sit_up", "bed_sit", "chair_sit", "cheer", "cringe", "cast", "start_cast", "play_flute",
    "blink", "mounted", "ride", "ride_canter", "pray", "use_lighter", "walk_lighter", "invisible",
]


# The poses of a rider, drawn sitting on the horse. A rider stands 12 pixels above the horse's
# feet (where mounting puts it), and a horse's back is 29 pixels above its feet: 17 pixels above
# the rider's position, row 22 of the rider's picture.
SEATED_POSES = ("mounted", "ride", "ride_canter")
ELDER_ROBE = (110, 70, 150)
# The person's trousers: a mid blue, so that a rider's legs show against the black horse's coat
# (a near-black showed nothing of them there) as well as against the meadow and the stone.
TROUSERS = (70, 88, 150)


def person_image(pose, weapon):
    """24 x 40: a figure; pose shifts legs and arms, weapon 0 none, 1 a drawn sword, 2 carrying."""
    w, h = 24, 40
    px = [TRANSPARENT] * (w * h)
    if pose == "invisible":
        return w, h, px
    low = pose in ("duck", "duck_defend", "duck_attack", "pray", "bed", "prone", "hit")
    top = 16 if low else 0

    def put(x, y, c):
        if 0 <= x < w and 0 <= y < h:
            px[y * w + x] = c

    seated = pose in SEATED_POSES
    for y in range(top, h):
        for x in range(w):
            cx = x - 11.5
            yy = y - top
            if yy < 9 and math.hypot(cx, yy - 4.5) < 4.5:
                put(x, y, pixel(240, 200, 160))
            elif 9 <= yy < 25 - top // 2 and abs(cx) < 5:
                put(x, y, pixel(*shade((170, 60, 60), 1.1 - 0.04 * (cx + 5))))
            elif y >= 25 + top // 4 and not seated:
                spread = 4 if pose in ("walk", "run", "retreat", "jump0", "jump2") else 1
                for leg in (-spread, spread):
                    if abs(cx - leg) < 1.6:
                        put(x, y, pixel(*TROUSERS))
    if seated:
        # In the saddle: the near leg's thigh forward along the horse's side just under its back
        # (row 22 of the picture on a horse), the shin hanging from the knee, the boot at the
        # belly, and a hand on the rein. The far leg is behind the horse.
        for y in range(24, 28):
            for x in range(7, 20):
                put(x, y, pixel(*TROUSERS))
        for y in range(28, 36):
            for x in range(16 - (y - 28) // 5, 19 - (y - 28) // 5):
                put(x, y, pixel(*TROUSERS))
        for y in range(35, 38):
            for x in range(14, 20):
                put(x, y, pixel(110, 65, 30))
        for y in (17, 18):
            for x in (17, 18):
                put(x, y, pixel(240, 200, 160))
    if weapon == 1:
        for i in range(10):
            put(17 + i // 3, top + 12 + i, pixel(200, 200, 220))
    if weapon == 2:
        for x in range(16, 24):
            put(x, top + 20, pixel(240, 200, 160))
    return w, h, px


# Where a speech bubble points at its speaker (the light point, which the bubble's placement takes
# as the speaker's anchor): a person's anchor is the top of its head, so that its bubble, above the
# anchor, leaves its face and the face of a player beside it in sight (at its mouth, the bubble
# covered both heads). A thing that stands at a cell's middle and speaks (the phantom, a sign) has
# its anchor as high as the head of a person standing on the cell's floor beside it.
HEAD_TOP = (0, -40)
HEAD_ABOVE_CELL_MIDDLE = (0, TILE // 2 - 40)


def person_frame(image, weapon, attacking, light_point=HEAD_TOP):
    return [
        [[-12, -39], image],                          # the one layer: offset, image
        box(0, 0, 24, 40),                            # frame box
        box(-8, -39, 8, 1),                           # local bounds
        # The swing reaches from the chest down to the ground in front: small creatures are hit too.
        [[[8, -28], [20, -28], [20, 0], [8, 0]]] if attacking else [],  # attack zones
        [[[-6, -39], [6, -39], [6, 1], [-6, 1]]],     # hit zones
        [[[6, -30], [10, -30], [10, -10], [6, -10]]] if weapon == 1 else [],  # block zones
        [12, -20],                                    # missile point
        list(light_point),                            # light point, the anchor of its speech
        [0, -35],                                     # breathe point
        [12, -20],                                    # carrying point
        [-3, -36],                                    # attach point (the pony tail)
        [1, 0],                                       # attack direction
        [box(0, 0, 0, 0), []],                        # no alpha blocks
    ]


def compact_value(v):
    """The text format without indentation: one line per animation keeps big sprites small."""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, str):
        return q(v)
    return "[" + ",".join(compact_value(e) for e in v) + "]"


def sprite_with_frames(name, bounds, animations, images, directions, layer_names=("body",)):
    """animations: [(animation name, frames per direction, [frame per direction])]."""
    iw, ih = images[0][0], images[0][1]
    sheet_w = iw * len(images)
    sheet_px = [TRANSPARENT] * (sheet_w * ih)
    for i, (_, _, px) in enumerate(images):
        for y in range(ih):
            for x in range(iw):
                sheet_px[y * sheet_w + i * iw + x] = px[y * iw + x]
    items = [
        "tallow sprite",
        142,
        0,
        name,
        box(0, 0, iw, ih),
        bounds,
        [[a, "", 0, "", [box(0, 0, count, directions), sum(frames, [])]] for a, count, frames in animations],
        [box(i * iw, 0, (i + 1) * iw, ih) for i in range(len(images))],
        [[n, i] for i, n in enumerate(layer_names)],
        sum(([n, i, "", "", "", 0] for i, n in enumerate(layer_names)), []),
        [],
        False,
        directions,
    ]
    return "[\n" + "".join(compact_value(v) + ",\n" for v in items) + "]\n", (sheet_w, ih, sheet_px)


def people_sprites():
    """(name, descriptor, sheet) of the demo person and the demo lantern. The person's five
    directions are its weapon poses: sheathed facing right and left, drawn right and left, and the
    carrying pose."""
    images = []
    index_of = {}  # identical images are stored once
    animations = []
    for anim in PERSON_ANIMATIONS:
        frames = []
        attacking = anim in ("attack", "jump_attack", "duck_attack")
        for weapon in (0, 0, 1, 1, 2):
            image = person_image(anim, weapon)
            key = tuple(image[2])
            if key not in index_of:
                images.append(image)
                index_of[key] = len(images)
            frames.append(person_frame(index_of[key], weapon, attacking))
        animations.append((anim, 1, frames))
    person = sprite_with_frames("demo_person", box(-12, -39, 12, 1), animations, images, 5)
    # The meadow's elder: the demo person in a violet robe, told apart from the smith, the champion
    # and the player, who all wear the person's red.
    elder_images = [(w, h, arena_tint(px, None, ELDER_ROBE, None)) for w, h, px in images]
    elder = sprite_with_frames("demo_elder", box(-12, -39, 12, 1), animations, elder_images, 5)
    lantern_image = blob_image(8, 12, (250, 210, 90), (120, 80, 20),
                               lambda x, y: 0 <= x < 8 and 2 <= y < 12 or (2 <= x < 6 and 0 <= y < 2))
    lantern_frames = [[
        [[-4, -11], 1], box(0, 0, 8, 12), box(-4, -11, 4, 1), [], [], [],
        [0, -6], [0, -6], [0, -6], [0, -11], [0, -11], [0, 0], [box(0, 0, 0, 0), []],
    ]]
    lantern = sprite_with_frames("demo_lantern", box(-4, -11, 4, 1),
                                 [("idle", 1, lantern_frames), ("carried", 1, lantern_frames)],
                                 [lantern_image], 1)
    return [("demo_person",) + person, ("demo_elder",) + elder, ("demo_lantern",) + lantern]


# ---- the player "ravo", its pony tail, the status bar and the item icons -------------------------

# The layers of "ravo" after its body, each with the image it places (an index into RAVO_OVERLAYS).
RAVO_SHIRTS = ["orange_shirt", "black_shirt", "white_shirt", "black_crop_top", "blue_crop_top"]
RAVO_LAYERS = (["body"] + RAVO_SHIRTS
               + [p + k for k in ("hsword", "csword", "msword", "sword", "asword") for p in ("back_", "mid_", "front_")]
               + ["sheath", "back_scabbard", "shield", "mid_shield", "rear_shield", "crown", "bandages"])
SHIRT_COLOURS = {"orange_shirt": (230, 130, 40), "black_shirt": (30, 30, 35), "white_shirt": (235, 235, 235),
                 "black_crop_top": (45, 40, 50), "blue_crop_top": (60, 110, 220)}
SWORD_COLOURS = {"hsword": (255, 240, 150), "csword": (150, 40, 160), "msword": (90, 200, 255),
                 "sword": (200, 200, 220), "asword": (120, 220, 120)}


def ravo_overlay(layer, low):
    """24 x 40: what one equipment layer adds to the figure (transparent elsewhere)."""
    w, h = 24, 40
    px = [TRANSPARENT] * (w * h)
    top = 16 if low else 0

    def rect(x0, y0, x1, y1, c):
        for y in range(max(0, top + y0), min(h, top + y1)):
            for x in range(max(0, x0), min(w, x1)):
                px[y * w + x] = c

    if layer in SHIRT_COLOURS:
        c = SHIRT_COLOURS[layer]
        rect(7, 9, 17, 18 if "crop" in layer else 24 - top // 2, pixel(*c))
    elif layer.endswith("sword") and not layer.startswith("back_"):
        c = SWORD_COLOURS[layer.split("_", 1)[1]]
        if layer.startswith("mid_"):
            rect(3, 12, 5, 22, pixel(*c))
        else:
            rect(19, 10, 21, 22, pixel(*c))
    elif layer.startswith("back_") and layer.endswith("sword"):
        c = SWORD_COLOURS[layer.split("_", 1)[1]]
        rect(15, 4, 17, 14, pixel(*c))
    elif layer in ("sheath", "back_scabbard"):
        rect(3 if layer == "sheath" else 15, 18 if layer == "sheath" else 10, 5 if layer == "sheath" else 17,
             26 if layer == "sheath" else 20, pixel(110, 70, 40))
    elif layer in ("shield", "mid_shield", "rear_shield"):
        x0 = {"shield": 17, "mid_shield": 1, "rear_shield": 5}[layer]
        rect(x0, 12, x0 + 6, 22, pixel(150, 110, 60) if layer == "shield" else pixel(120, 90, 50))
        rect(x0 + 2, 15, x0 + 4, 19, pixel(230, 200, 80))
    elif layer == "crown":
        rect(8, 0, 16, 3, pixel(240, 200, 40))
        for x in (8, 11, 14):
            rect(x, -1, x + 2, 0, pixel(240, 200, 40))
    elif layer == "bandages":
        rect(7, 2, 17, 4, pixel(250, 250, 250))
        rect(7, 13, 17, 15, pixel(250, 250, 250))
    return w, h, px


# The rider's states that a horse sets besides "ride" and "ride_canter" (at a walk or trot, and in
# the air), each shown as the person's "ride" pose. A rider whose sprite lacks them vanishes while
# the horse trots.
RIDER_POSES = {"ride_slow": "ride", "ride_jump0": "ride", "ride_jump1": "ride", "ride_jump2": "ride"}


def ravo_sprite():
    """(name, descriptor, sheet) of the player "ravo": the person's animations and five weapon
    poses, one placement per layer of RAVO_LAYERS, the pony tail hanging from its attach point."""
    images = []
    index_of = {}

    def image_index(image):
        key = tuple(image[2])
        if key not in index_of:
            images.append(image)
            index_of[key] = len(images)
        return index_of[key]

    animations = []
    for anim in PERSON_ANIMATIONS + list(RIDER_POSES):
        frames = []
        attacking = anim in ("attack", "jump_attack", "duck_attack")
        low = anim in ("duck", "duck_defend", "duck_attack", "pray", "bed", "prone", "hit")
        for weapon in (0, 0, 1, 1, 2):
            body = image_index(person_image(RIDER_POSES.get(anim, anim), weapon))
            f = person_frame(body, weapon, attacking)
            placements = [[-12, -39], body]
            for layer in RAVO_LAYERS[1:]:
                placements += [[-12, -39], 0 if anim == "invisible" else image_index(ravo_overlay(layer, low))]
            f[0] = placements
            if anim == "invisible":
                f[10] = [0, 0]  # no pony tail on an invisible player
            frames.append(f)
        animations.append((anim, 1, frames))
    descriptor, sheet_data = sprite_with_frames("ravo", box(-12, -40, 12, 1), animations, images, 5, RAVO_LAYERS)
    return ("ravo", descriptor, sheet_data)


def disc_image(w, h, radius, colour, cx=None, cy=None):
    px = [TRANSPARENT] * (w * h)
    cx = (w - 1) / 2 if cx is None else cx
    cy = (h - 1) / 2 if cy is None else cy
    for y in range(h):
        for x in range(w):
            if math.hypot(x - cx, y - cy) <= radius:
                px[y * w + x] = pixel(*colour)
    return w, h, px


def pony_tail_sprite():
    """Links of four sizes (variants 0-3), five frames each (the link's direction), "idle", "bg"
    (a darker outline behind) and "invisible"."""
    def link(variant, frame, bg):
        r = [3.0, 2.5, 2.0, 1.5][variant] + (0.8 if bg else 0)
        ang = (frame * 128 - 256) / 512 * math.pi
        cx, cy = 3.5 + math.cos(ang) * 0.8, 3.5 + math.sin(ang) * 0.8
        return disc_image(8, 8, r, (70, 40, 20) if bg else (140, 80, 40), cx, cy)
    blank = (8, 8, [TRANSPARENT] * 64)
    return ui_sprite("pony_tail", [
        ("idle", [[link(v, f, False) for f in range(5)] for v in range(4)]),
        ("bg", [[link(v, f, True) for f in range(5)] for v in range(4)]),
        ("invisible", [[blank] * 5 for _ in range(4)]),
    ])


STATUS_LOOK_COLOURS = [(40, 50, 90), (110, 30, 30), (60, 20, 70), (30, 80, 110)]  # plain, combat, cursed, breath


def status_bar_sprite():
    def piece(kind, look):
        w, h = 16, 16
        base = STATUS_LOOK_COLOURS[look]
        px = []
        for y in range(h):
            for x in range(w):
                c = shade(base, 1.25 - y * 0.03)
                edge = (kind == "left" and x < 2) or (kind == "right" and x >= 14) or y < 1
                px.append(pixel(*(shade(c, 1.6) if edge else c)))
        return w, h, px
    return ui_sprite("status_bar", [(k, [[piece(k, d)] for d in range(4)]) for k in ("left", "center", "right")])


def half_heart_sprite():
    """6 x 12 half hearts; direction bit 0 the right half, bit 1 lit."""
    colours = {"red": (220, 30, 40), "gold": (240, 190, 40), "gold_quarter": (200, 160, 60)}

    def half(colour, right, lit):
        w, h = 6, 12
        px = [TRANSPARENT] * (w * h)
        for y in range(h):
            for x in range(w):
                hx = x if right else 5 - x  # distance from the heart's middle
                inside = (y < 6 and math.hypot(hx - 2.5, y - 3.5) <= 3.0) or (y >= 6 and hx <= 5 - (y - 5))
                if inside:
                    c = colour if lit else shade(colour, 0.3)
                    px[y * w + x] = pixel(*c)
        return w, h, px
    return ui_sprite("half_heart12", [(name, [[half(c, d & 1, d & 2)] for d in range(4)])
                                      for name, c in colours.items()])


def status_icon_sprites():
    out = []
    xp = ui_sprite("xp", [("idle", [[disc_image(10, 10, 3, (90, 90, 110))], [disc_image(10, 10, 4, (120, 240, 255))]])])
    out.append(("xp",) + xp)
    select = [TRANSPARENT] * (32 * 32)
    for i in range(32):
        for t in (0, 1, 30, 31):
            select[t * 32 + i] = pixel(255, 255, 255)
            select[i * 32 + t] = pixel(255, 255, 255)
    out.append(("item_select",) + ui_sprite("item_select", [("idle", [[(32, 32, select)]])]))
    # The lantern's icon is the lantern prop's own sprite (curio_sprites).
    items = {"apple": (200, 40, 40), "key_red": (220, 60, 60),
             "sword": (200, 200, 220), "shield": (150, 110, 60), "crown": (240, 200, 40),
             "orange_shirt": (230, 130, 40), "black_shirt": (30, 30, 35)}
    for name, c in items.items():
        out.append((name,) + ui_sprite(name, [("idle", [[disc_image(24, 24, 9, c)]])]))
    potions = {"potion_ghoul": (120, 200, 120), "potion_might": (230, 80, 40), "potion_protection": (90, 140, 230),
               "potion_fire_resistance": (250, 150, 30), "potion_infravision": (200, 60, 220),
               "potion_speed": (250, 240, 80), "potion_breath": (120, 220, 250),
               "potion_fly_repellant": (150, 120, 80)}
    for name, c in potions.items():
        frames = []
        for f in range(14):
            w, h = 12, 16
            px = [TRANSPARENT] * (w * h)
            level = max(0, 12 - f) if f < 12 else (1 if f == 12 else 0)  # how full the flask looks
            for y in range(h):
                for x in range(w):
                    if 3 <= y < 16 and math.hypot(x - 5.5, y - 10) <= 5.5 or (4 <= x < 8 and y < 4):
                        full = (15 - y) <= level
                        px[y * w + x] = pixel(*(c if full else (60, 60, 70)))
            frames.append((w, h, px))
        out.append((name,) + ui_sprite(name, [("status", [frames])]))
    return out


def player_sprites():
    return ([ravo_sprite(), ("pony_tail",) + pony_tail_sprite(), ("status_bar",) + status_bar_sprite(),
             ("half_heart12",) + half_heart_sprite()] + status_icon_sprites())


# ---- the curios level and the sprites of jars, chests, the ghost, lights, hazards and
# scenery -----------------------------------------------------------------------------------------

def curio_image(w, h, colour, rim, shape):
    """blob_image with the shape given in coordinates relative to the image (outside is empty)."""
    return blob_image(w, h, colour, rim, lambda x, y: 0 <= x < w and 0 <= y < h and shape(x, y))


def curio_sprites():
    """(name, descriptor, sheet) of the props and people of the curios level, their particles and
    missiles. Every sprite is centred on its position; rows of an animation are its variants."""
    def oval(w, h, colour, rim, squash=1.0):
        return curio_image(w, h, colour, rim,
                           lambda x, y: math.hypot((x - (w - 1) / 2) / (w / 2), (y - (h - 1) / 2) / (h / 2 * squash)) < 1)

    def rect(w, h, colour, rim, x0=0, y0=0, x1=None, y1=None):
        x1 = w if x1 is None else x1
        y1 = h if y1 is None else y1
        return curio_image(w, h, colour, rim, lambda x, y: x0 <= x < x1 and y0 <= y < y1)

    out = []

    def add(name, animations, point=(0, 0), hit=False, top=None):
        # top: where the image's top row lies from the position (a map cell's centre), for a curio
        # that lies on the floor or hangs from a ceiling rather than floating in the cell's middle.
        if top is None:
            out.append((name,) + ui_sprite(name, animations, point, hit=hit))
            return
        w, h = animations[0][1][0][0][:2]
        out.append((name,) + ui_sprite(name, animations, point, hit=hit,
                                       frame_fn=lambda image, iw, ih: still_frame(image, iw, ih, point, hit, top),
                                       sprite_bounds=box(-(w // 2), top, w - w // 2, top + h)))

    def add_standing(name, animations, w, h, point):
        # A portable prop stands on its position (its bottom row one pixel above it), so one put
        # down at a person's feet rests on the floor instead of starting inside it. Its body is the
        # bottom h rows of its pictures (a hanging one's hook is above it).
        def standing(image, iw, ih):
            f = still_frame(image, iw, ih, point)
            f[0] = [[-(iw // 2), -ih], image]
            f[2] = box(-(iw // 2), -h, iw - iw // 2, 0)
            f[4] = [box_polygon(-(iw // 2), -h, iw - iw // 2, 0)]  # it can be struck where it stands
            return f
        drawn = animations[0][1][0][0][1]  # the pictures' height, the hook's rows included
        out.append((name,) + ui_sprite(name, animations, point, frame_fn=standing,
                                       sprite_bounds=box(-(w // 2), -drawn, w - w // 2, 0)))

    # What stands on a floor has its bottom row on its cell's floor line: centred on the cell, a
    # jar, a chest, a candle, a sign, the volcano and the car floated above the floor.
    def on_floor(h):
        return TILE // 2 - h

    jar = curio_image(16, 16, (190, 120, 70), (110, 60, 30),
                      lambda x, y: (5 <= x < 11 and y < 3) or math.hypot(x - 7.5, y - 9.5) < 6.5)
    # A blow breaks a jar: it can be struck in every frame (without a hit zone no sword reached it).
    add("jar", [(a, [[jar]]) for a in ("idle", "levitate", "fall")], hit=True, top=on_floor(16))
    chest = [rect(24, 16, (150, 70, 170), (70, 30, 90), 0, 6 - 3 * k) for k in range(3)]
    add("purple_chest", [("closed", [[chest[0]]]), ("open", [chest]), ("opened", [[chest[2]]])], top=on_floor(16))
    ghost = [oval(24, 32, (220, 230, 255), (150, 160, 210), 1.0 - 0.1 * k) for k in range(3)]
    coffin = rect(24, 32, (90, 60, 40), (40, 25, 15), 4, 0, 20, 32)
    add("phantom", [("idle", [[ghost[0]]]), ("float", [ghost[:2]]), ("cast", [ghost]), ("coffin", [[coffin]])],
        point=HEAD_ABOVE_CELL_MIDDLE)
    bucket = rect(12, 12, (130, 130, 140), (60, 60, 70), 1, 2, 11, 12)
    full = curio_image(12, 12, (70, 120, 230), (60, 60, 70), lambda x, y: 1 <= x < 11 and 2 <= y < 12)
    add_standing("bucket", [(a, [[bucket]]) for a in ("idle", "carried", "hang")]
                 + [(a + "_full", [[full]]) for a in ("idle", "carried", "hang")], 12, 12, (0, -6))
    # A lantern has an iron bail over its top, by which a person carries it and by which it hangs
    # from a hook in the wall (WALL_HOOK; a hanging one is drawn as carried; with neither bail nor
    # hook it floated on the wall).
    for name, lit in (("lantern", (120, 240, 255)), ("lantern1", (255, 230, 90))):
        def lantern(c):
            glass = curio_image(8, 12, c, (60, 50, 30), lambda x, y: (2 <= x < 6 and y < 2) or y >= 2)[2]
            iron = pixel(45, 40, 40)
            bail = [iron if y == 0 and 2 <= x < 6 or y > 0 and x in (2, 5) else TRANSPARENT
                    for y in range(4) for x in range(8)]
            return 8, 16, bail + glass
        looks = [[lantern(c)] for c in (lit, (70, 70, 80))]
        add_standing(name, [(a, looks) for a in ("idle", "carried", "hang")], 8, 12, (0, -8))
    candle = [curio_image(6, 12, (240, 235, 210), (160, 150, 120),
                          lambda x, y, k=k: (y >= 4 and 1 <= x < 5) or (y < 4 and abs(x - 2.5 - k * 0.5) < 1.5))
              for k in range(2)]
    # Its light at the flame.
    add("candle", [("idle", [[candle[0]]]), ("flicker", [candle])], (0, on_floor(12) + 2), top=on_floor(12))
    add("ghost_light", [(a, [[oval(12, 12, (160, 255, 255), (90, 200, 220))]]) for a in ("idle", "fade_in", "fade_out")])
    for name, c in (("glowing_mushroom", (90, 200, 140)), ("red_glowing_mushroom", (230, 90, 60)),
                    ("purple_glowing_mushroom", (180, 100, 230))):
        # A variant per surface the mushroom grows from: 0 the floor, 1 the ceiling, 2 a wall on
        # its left, 3 a wall on its right; its stem touches that side of its cell (centred, the
        # mushrooms floated 10 pixels off it, and the one on a left wall had its stem away from it).
        def cap(turn):
            def shape(x, y):
                u, v = {0: (x, y), 1: (x, 11 - y), 2: (y, 11 - x), 3: (y, x)}[turn]
                return (v < 6 and math.hypot(u - 5.5, v - 5.5) < 5.5) or (v >= 6 and 4 <= u < 8)
            return curio_image(12, 12, c, shade(c, 0.5), shape)

        def growing(image, iw, ih):
            x0, y0 = {0: (-6, TILE // 2 - 12), 1: (-6, -TILE // 2), 2: (-TILE // 2, -6),
                      3: (TILE // 2 - 12, -6)}[(image - 1) % 4]
            f = still_frame(image, iw, ih)
            f[0] = [[x0, y0], image]
            f[2] = box(x0, y0, x0 + iw, y0 + ih)
            return f
        rows = [[cap(t)] for t in range(4)]
        burst = [[oval(12, 12, c, shade(c, 0.5), 0.7)] for _ in range(4)]
        out.append((name,) + ui_sprite(name, [("idle", rows), ("explode", burst), ("dead", rows)], frame_fn=growing,
                                       sprite_bounds=box(-TILE // 2, -TILE // 2, TILE // 2, TILE // 2)))
    add("summoning_glow", [("idle", [[oval(24, 24, (255, 240, 200), (255, 200, 120))]])])
    stone = (120, 120, 130)
    gargoyle = curio_image(24, 24, stone, shade(stone, 0.5),
                           lambda x, y: (y >= 10 and 2 <= x < 20) or math.hypot(x - 16, y - 7) < 6)
    add("gargoyle", [("idle", [[gargoyle]]), ("attack", [[gargoyle]])], (12, -5))
    cone = curio_image(48, 24, (110, 70, 50), (60, 35, 25), lambda x, y: abs(x - 23.5) < 8 + y)
    # The volcano's lava leaves from its crater.
    add("volcano", [("idle", [[cone]]), ("blast", [[cone]])], (0, on_floor(24)), top=on_floor(24))
    # The volcano's "platform" sprite is the one of the level devices (device_sprites). Sinking
    # sand lies in the ground, its top on the cell's floor line, a patch of sand in the grass.
    add("sinking_sand", [("idle", [[rect(32, 16, (220, 200, 130), (160, 140, 80))]])], top=TILE // 2)
    drip = [curio_image(16, 8, (110, 200, 80), (60, 120, 40), lambda x, y, k=k: y < 3 + k * 2 and abs(x - 7.5) < 7 - y)
            for k in range(3)]
    # The drip's class places it 15 pixels above its cell's centre: its top row touches the ceiling.
    add("slime_drip", [("idle", [[drip[0]]]), ("drip", [drip])], (0, 6), top=-1)
    add("slime_barrier", [("idle", [[rect(16, 32, (100, 190, 70), (50, 110, 30), 2, 0, 14)]])])
    add("invisible32x32", [("idle", [[(32, 32, [TRANSPARENT] * 1024)]])])
    car = curio_image(48, 24, (200, 40, 40), (90, 20, 20),
                      lambda x, y: (8 <= y < 18) or (4 <= y < 8 and 12 <= x < 36) or (y >= 18 and (abs(x - 10) < 4 or abs(x - 37) < 4)))
    # The car, the balloon and the book stand where a sword or the car's run reaches them: they
    # can be struck.
    add("car_oblique", [("idle", [[car]]), ("go", [[car]])], hit=True, top=on_floor(24))
    wheel = [curio_image(32, 32, (130, 90, 50), (70, 45, 20),
                         lambda x, y, k=k: 12 < math.hypot(x - 15.5, y - 15.5) < 15
                         or (math.hypot(x - 15.5, y - 15.5) < 15 and (int(math.degrees(math.atan2(y - 15.5, x - 15.5)) + 22 * k) % 45) < 8))
             for k in range(4)]
    # Its hub on the water line of the cell under it: the lower half turns in the water.
    add("waterwheel", [("idle", [wheel])], top=0)
    balloon = curio_image(32, 48, (230, 80, 60), (120, 40, 30),
                          lambda x, y: math.hypot(x - 15.5, (y - 14) * 1.1) < 15 or (38 <= y and 11 <= x < 21))
    add("balloon", [("idle", [[balloon]])], hit=True)
    eye = {d: curio_image(12, 8, (60, 60, 70), (20, 20, 25),
                          lambda x, y, d=d: (1 <= y < 7 and 2 <= x < 10) or (d == "left" and x < 2 and 3 <= y < 5)
                          or (d == "right" and x >= 10 and 3 <= y < 5) or (d == "down" and y >= 7 and 4 <= x < 8))
           for d in ("left", "right", "down")}
    # The camera hangs from the ceiling above its cell; the book lies on its cell's floor.
    add("camera", [(d, [[img]]) for d, img in eye.items()] + [("idle", [[eye["right"]]])], top=-TILE // 2)
    add("book", [("idle", [[rect(12, 10, (160, 40, 40), (80, 20, 20))]])], hit=True, top=TILE // 2 - 10)
    sign = curio_image(20, 20, (170, 130, 80), (90, 65, 35), lambda x, y: y < 12 or 8 <= x < 12)
    add("sign", [("idle", [[sign]])], point=HEAD_ABOVE_CELL_MIDDLE, top=on_floor(20))
    add("jar_explode", [("idle", [[rect(4, 4, (190, 120, 70), (110, 60, 30))]])])
    note = curio_image(6, 8, (250, 250, 250), (40, 40, 40), lambda x, y: math.hypot(x - 2, y - 6) < 2 or (x == 4 and y < 6))
    add("music_note", [("idle", [[note]])])
    add("fireball", [("idle", [[oval(8, 8, (255, 160, 40), (220, 60, 20))] for _ in range(8)])])
    add("lava_chunk", [("idle", [[oval(6, 6, (240, 90, 30), (120, 30, 10))] for _ in range(8)])])
    for name, c in (("slime_drop", (110, 200, 80)), ("green_drop", (60, 230, 120))):
        add(name, [("idle", [[oval(4, 6, c, shade(c, 0.6))] for _ in range(8)])])
    return out


# The brick over the door between the curios' hall and its yard: columns LINTEL[0] to LINTEL[1]
# from the ceiling down to the row above LINTEL_FOOT, which stays open with the two below it.
LINTEL, LINTEL_FOOT = (MIN_ZONE_W - 3, MIN_ZONE_W - 1), 6
# The yard's volcano erupts in its east corner behind a bank of earth in this column, from row
# VOLCANO_WALL_TOP down to the grass: its lava falls behind the bank, and a walk east ends there.
# A held jump clears two rows and a player hanging from a ledge climbs up with <up>: a bank four
# rows high was climbed, right into the lava. From row 2 no jump reaches its top.
VOLCANO_WALL, VOLCANO_WALL_TOP = 2 * MIN_ZONE_W - 4, 2
# The yard's pool: two cells deep, so that a player on its bottom is under water head and all, and
# a jump from there reaches the grass again.
CURIOS_POOL_DEPTH = 2


def curios_map_bytes():
    """The curios level, 64 x 20 on two layers: a hall (x below 32) where the phantom rests with
    its jars and coffin among candles and mushrooms, its stone wall behind them, a door under a
    lintel, and a yard (x 32 on, to the wall at its east end) under the sky with a pool of water
    (its tile has the water flag 0x80), the hazards, the scenery and the books; layer 1 holds only
    the pool's seen water and its fish. Every spawn code
    of the props and people above stands on a cell of its own; "@spawn" cells make the
    script-class ones, and the green drip of the curios module (quillon/curios.quillon)."""
    tags = ["", "e0", "pjar:pglow", "pjar", "pjar:pcandle", "nghost:phantom", "pgcoffin:phantom", "pchest:*curio_chest",
            "pbucket", "plantern", "phlantern:!lantern1", "pcandle", "pglight", "pgshroom", "prgshroom:u",
            "ppgshroom:l", "pglow", "pgargoyle:_l", "pgargoyle_offset", "pssand:!sinking_sand", "bs", "psbarrier", "pmusic:e",
            "xhcar", "pwwheel", "pballoon", "pbook:old_diary", "pb:sealed_diary", "psign:yard_sign",
            "@spawn:volcano()", "@spawn:slime_drip()", "@spawn:camera()", "@spawn:sinking_sand()",
            "@spawn:green_drip()", "cglowfish"]
    zones = ["", "hall", "yard"]
    yard = MIN_ZONE_W  # the yard's first column
    # Behind the hall's open space its stone wall, behind the yard's the sky.
    cells = [([], [], 0, 0), ([3], [], 0, 1), ([1], [], 0, 2), ([2], [], 0, 2), ([4], [], 0, 2),
             ([CAVE_WALL], [], 0, 1), ([SKY], [], 0, 2)]
    # The phantom (5) hovers among its jars at a person's height, where <up> beside it reaches it.
    places = {
        1: (2, 8), 2: (4, 8), 3: (6, 8), 4: (8, 8), 5: (7, 8), 6: (13, 8), 7: (11, 8), 9: (3, 8), 10: (5, 4),
        11: (9, 8), 12: (10, 5), 13: (12, 8), 14: (14, 1), 15: (1, 6), 16: (3, 3), 17: (15, 6), 18: (2, 3),
        # The yard's things stand on its grass (row 9), the water wheel in the pool, the sinking
        # sand lies in the grass, and the slime drip and the camera hang under the lintel of the door
        # between the hall and the yard: in the sky they hung on nothing. The green drip hangs from
        # the hall's ceiling in its west corner, beside the way in, where a walk east never passes:
        # with both drips under the lintel, a newcomer was knocked down under one, got up under
        # it or the other and was knocked down again. The slime barriers stand
        # apart, each a jump high, so that a walk east gets over them. The music notes rise from
        # the grass by the pool (their source sat in the sky). The car faces east: it roars off
        # away from a player coming from the hall, and the first slime barrier holds it (facing
        # the hall, it ran a newcomer over just as the lava and the drips struck: a game over on
        # the first walk). The volcano erupts in the yard's east corner behind the bank (VOLCANO_WALL): by
        # the pool, and then in the open corner, a newcomer walked into its lava.
        8: (yard + 2, 8), 19: (yard + 18, 8), 20: (yard + 23, 8), 21: (yard + 26, 8), 22: (yard + 7, 8),
        23: (yard + 12, 8), 24: (yard + 5, 8), 25: (yard + 10, 2), 26: (yard + 3, 8), 27: (yard, 8),
        28: (yard + 1, 8), 29: (yard + 30, 8), 30: (LINTEL[0], LINTEL_FOOT), 31: (LINTEL[0] + 1, LINTEL_FOOT),
        32: (yard + 20, 8), 33: (1, 1), 34: (yard + 5, 9)}
    fish = 34  # on layer 1, in the pool's seen water
    first_tag_cell = len(cells)
    for i in range(1, len(tags)):
        x, y = places[i]
        tiles = [4] if i == fish else [CAVE_WALL] if x < yard else [SKY]
        cells.append((tiles, [], i, 1 if x < yard else 2))
    at = {xy: first_tag_cell + i - 1 for i, xy in places.items() if i != fish}
    # The floor under the way back up (the entry) shows the hole.
    at[(places[1][0], places[1][1] + 1)] = len(cells)
    cells.append(([HOLE], [], 0, 1))
    # The pool, CURIOS_POOL_DEPTH cells deep in the grass: the one water of the demo deep enough
    # for a player standing on its bottom to be under water with the head too (the meadow's pond
    # and the depths' pool are one cell deep), where "Deep Breath" is earned. Its water unseen on
    # layer 0 and seen on layer 1, where the glowfish swims between solid cells with no image, so
    # that the fish's light falls on the water and not on the earth round it.
    pool_cell, pool_front_cell, pool_bank_cell = len(cells), len(cells) + 1, len(cells) + 2
    cells += [([UNSEEN_WATER], [], 0, 2), ([4], [], 0, 2), ([SHAFT_SIDE], [], 0, 2)]
    pool = range(yard + 4, yard + 7)
    pool_rows = range(9, 9 + CURIOS_POOL_DEPTH)
    # The hook in the hall's wall that its hanging lantern (10) hangs from.
    hook_cell, hook_at = len(cells), (places[10][0], places[10][1] - 1)
    cells.append(([WALL_HOOK], [], 0, 1))

    def layer0(x, y):
        if (x, y) in at and y >= places[1][1] + 1:
            return at[(x, y)]
        hall = x < yard
        # Walled at both ends: a walk past the yard's east end would leave every zone.
        if y >= 9 or x in (0, 2 * MIN_ZONE_W - 1) or (hall and y == 0):
            if x in pool and y in pool_rows:
                return pool_cell
            return 1 if hall else 3 if y > 9 else 2
        if LINTEL[0] <= x <= LINTEL[1] and y < LINTEL_FOOT:
            return 1
        if x == VOLCANO_WALL and y >= VOLCANO_WALL_TOP:
            return 2 if y == VOLCANO_WALL_TOP else 3
        if (x, y) == hook_at:
            return hook_cell
        return at.get((x, y), 5 if hall else 6)

    def layer1(x, y):
        if (x, y) == places[fish]:
            return first_tag_cell + fish - 1
        if x in pool and y in pool_rows:
            return pool_front_cell
        if pool.start - 1 <= x <= pool.stop and 9 <= y <= pool_rows.stop:
            return pool_bank_cell
        return 0

    return map_file("demo", tags, zones, cells, 2 * MIN_ZONE_W, MIN_ZONE_H, (layer0, layer1))


def write_curios_data(root):
    write(os.path.join(root, "maps", "curios.map"), curios_map_bytes())
    for name, descriptor, (w, h, px) in curio_sprites():
        write(os.path.join(root, "bitmaps", "sprites", name + ".diffuse.bitmap"), bitmap_bytes(w, h, px))
        write(os.path.join(root, "sprites", name + ".tallow_sprite"), descriptor.encode())

# ---- a practice target for the player's sword: a straw disc on a post with hit zones ------------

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


# ---- the game's path: a way down from the demo level's cave mouth into "depths", the underground
# second level (its entry hall, a lever and the grate it opens, a pool, a moving platform, a
# gallery of monsters and traps, and the arena where the ending scene plays) --------

# The demo map's cell that leads down: crouching there ("on crouch" of the tag) enters the depths.
PATH_DOWN_TAG = "to_depths"
# Where the way back up from the depths arrives: the cell above the hole, from which the player
# drops onto it. A tag of its own: the statue's cell, the first on the map with the hole's tag,
# would put the player inside the statue, and a second tag on the hole's cell would cost it its
# "on update" (a frame's update reaches a cell's tags only when it has one alone).
PATH_UP_TAG = "from_depths"
PATH_UP_CELL = (CAVE_X, 6, 0)
PATH_DOWN_CELL = (CAVE_X, 7, 0)


def path_down_cell(x, y, layer, cell_index):
    """The cell index of the way down at (x, y, layer), or None."""
    return cell_index if (x, y, layer) == PATH_DOWN_CELL else None


# (x, y, layer) -> tag of the depths' things. Layer 0 is the rock and the corridor; the gallery
# above the corridor (columns 24 to 31, rows 1 to 3) is walled in, so that its monsters and traps
# are seen from the corridor but stay there. They live on layer 1, in front of the corridor's layer
# and walled in there too: a fight takes in only the player's own layer. On the player's layer they
# were combatants: a jump under the gallery brought one within reach, and a fight, which then spans
# the whole zone, never ended while they lived, held the player in the zone short of the arena's
# (and <up> pulled no lever). The arena's zone begins at column 43.
DEPTHS_WIDTH, DEPTHS_HEIGHT = 43 + MIN_ZONE_W, MIN_ZONE_H
DEPTHS_PLACES = {
    (2, 7, 0): "e0",
    (5, 7, 0): "to_curios",
    (9, 7, 0): "plever:depths_gate:*depths_lever",
    (9, 6, 0): "pvgrate:depths_gate",
    (12, 7, 0): "psign:depths_phone",
    (14, 7, 0): "pjar:ppickup:gem:*depths_jar",
    (15, 7, 0): "pchest:*depths_chest",
    # The moving platform runs over the pool and back, two cells above the corridor's floor: a jump
    # from the floor beside the pool lands on it, and a player walks under it (it ran at row 3,
    # higher than any jump).
    (17, 6, 0): "pmplatform,re1",
    (22, 6, 0): "rw1",
    (25, 3, 1): "@spawn:scorpion()",
    (27, 3, 1): "@spawn:urchin()",
    (29, 3, 1): "@spawn:rock_crab()",
    (31, 3, 1): "pstrap:u",
    (24, 2, 1): "mboar",
    (31, 2, 1): "@spawn:fly()",
    (26, 1, 1): "@spawn:spider()",
    (30, 2, 1): "@spawn:lurker()",
    (31, 1, 1): "@spawn:snail()",
    # Once a menagerie above the entry hall: walled-in monsters there held the player in a fight,
    # in which <up> pulls no lever and opens no chest. They share the gallery now.
    (24, 3, 1): "@spawn:mini_slime()",
    (26, 3, 1): "@spawn:shroom_hopper()",
    (28, 3, 1): "@spawn:spitter()",
    (25, 1, 1): "@spawn:wasp()",
    (30, 3, 1): "msnapper",
    (27, 2, 1): "mworm",
    (28, 1, 1): "mspore",
    (29, 1, 1): "cmy",
    (20, 8, 0): "cdopefish",
    (24, 7, 0): "to_station",
    (27, 7, 0): "to_vaults",
    (33, 7, 0): "to_crypt",
    (36, 7, 0): "to_arena",
    # A few steps into the arena: a zone is hidden while the player is in another, so the duel
    # starts only where the player sees the arena, and at its first column the view, which shows
    # only the player's zone, had the player at the screen's edge through the duel. The gallery's
    # fight holds no player this far east (its chunk ends at column 31). The rival, who duels the
    # player, stands close to the gate, so that the fight stays in the view; the champion watches
    # from further east, out of the fight's way.
    (47, 7, 0): "arena_gate",
    (50, 7, 0): "npc:villager:rival",
    (55, 7, 0): "npc:demo_person:champion",
    (48, 4, 0): "boss_place",
}
DEPTHS_TAGS = [""] + sorted(set(DEPTHS_PLACES.values()))
DEPTHS_LAMPS = ((3, 5), (13, 5), (28, 6), (37, 5), (45, 5), (50, 5), (56, 5), (62, 5), (68, 5))
DEPTHS_ZONES = ["", "depths", "arena"]


def depths_zone(x, y):
    """The arena from column 43 on; everything else, the gallery included (a zone of its own would
    be hidden while the player is in another), is "depths"."""
    return 2 if x >= 43 else 1


def depths_map_bytes():
    """The depths, 75 x 20 on two layers: rock around a corridor whose floor is row 8 (the player
    walks on row 7), a pool one cell deep in the floor at columns 18 to 21, the walled gallery of
    monsters above the corridor, and the arena at its east end. Behind the open spaces, the rock's
    wall; under each hole to a side level, the hole's shaft.
    The lamps' glow tiles lie on layer 0 in front of the wall: a glow adds to the light of its own
    layer, so on layer 1 it lit nothing. Layer 1 holds only the gallery's monsters and their walls
    (the same rock as layer 0 behind them); elsewhere it is empty."""
    # Plain cells: (tiles, flags, tag, zone) for each zone of rock, air, water, dirt, a hole's floor
    # and a lamp (on the wall, with its glow).
    cells = [([], [], 0, 0)]
    plain = {}
    for zone in range(1, len(DEPTHS_ZONES)):
        # The air of the corridor, the gallery and the arena shows the rock's wall behind it.
        for kind, tiles in (("rock", [ROCK]), ("air", [CAVE_WALL]), ("water", [4]), ("dirt", [2]),
                            ("hole", [HOLE]), ("lamp", [WALL_LAMP, 5]), ("rock in front", [ROCK_IN_FRONT]),
                            ("open", [])):
            plain[(kind, zone)] = len(cells)
            cells.append((tiles, [], 0, zone))

    def in_gallery(x, y):
        return 23 <= x <= 32 and y <= 4

    def gallery_frame(x, y):
        return y in (0, 4) or x in (23, 32)

    def kind0(x, y):
        if y == 8 and DEPTHS_PLACES.get((x, 7, 0), "").startswith("to_"):
            return "hole"  # the floor under a hole to a side level
        if x == 0 or x == DEPTHS_WIDTH - 1 or y == 0 or y >= 10:
            return "rock"
        # The pool is one cell deep, as the meadow's pond: one ordinary jump takes a player out.
        if 18 <= x <= 21 and y == 8:
            return "water"
        if y >= 8:
            return "dirt" if y == 9 else "rock"
        # The gallery: a shelf under it (row 4) and walls at its ends.
        if 23 <= x <= 32 and y == 4:
            return "rock"
        if x in (23, 32) and 1 <= y <= 3:
            return "rock"
        return "air"

    def kind1(x, y):
        if not in_gallery(x, y):
            return None
        if DEPTHS_PLACES.get((x, y - 1, 1), "").startswith("pstrap:u"):
            return "rock in front"  # where the spear trap waits
        return "rock" if gallery_frame(x, y) else "open"

    tagged = {}
    for at, tag in sorted(DEPTHS_PLACES.items()):
        x, y, layer = at
        tiles = ([4] if tag in ("water", "cglowfish", "cdopefish") else [CAVE_WALL] if layer == 0 and kind0(x, y) == "air"
                 else [])
        tagged[at] = len(cells)
        cells.append((tiles, [], DEPTHS_TAGS.index(tag), depths_zone(x, y)))

    def layer0(x, y):
        if (x, y, 0) in tagged:
            return tagged[(x, y, 0)]
        if (x, y) in DEPTHS_LAMPS:
            return plain[("lamp", depths_zone(x, y))]
        return plain[(kind0(x, y), depths_zone(x, y))]

    def layer1(x, y):
        if (x, y, 1) in tagged:
            return tagged[(x, y, 1)]
        kind = kind1(x, y)
        return 0 if kind is None else plain[(kind, depths_zone(x, y))]

    return map_file("demo", DEPTHS_TAGS, DEPTHS_ZONES, cells, DEPTHS_WIDTH, DEPTHS_HEIGHT, (layer0, layer1))


def water_effect_sprites():
    """The water's own effects, which every level with water draws: "splash32x32" (four frames of
    a splash, "idle") and "misc8x8" (an air bubble, under the empty animation name); and the
    particles of the demo level's emitters."""
    frames = []
    for f in range(4):
        def drops(x, y, f=f):
            # A crown of drops that rises and spreads over the four frames.
            spread, top = 4 + 3 * f, 22 - 4 * f
            return (y >= 26 - f and abs(x - 15.5) <= 6 + 2 * f) or \
                   any(math.hypot(x - 15.5 - dx, y - top - abs(dx) // 2) < 2.2 for dx in (-spread, 0, spread))
        frames.append(blob_image(32, 32, (170, 210, 255), (90, 140, 220), drops))
    bubble = blob_image(8, 8, (200, 230, 255), (120, 170, 230), lambda x, y: math.hypot(x - 3.5, y - 3.5) < 3.2)
    spark = blob_image(4, 4, (255, 230, 120), (255, 160, 40), lambda x, y: math.hypot(x - 1.5, y - 1.5) < 1.8)
    leaf = blob_image(8, 6, (90, 170, 60), (50, 110, 30), lambda x, y: ((x - 3.5) / 4) ** 2 + ((y - 2.5) / 2.6) ** 2 < 1)
    return [("splash32x32",) + ui_sprite("splash32x32", [("idle", [frames])]),
            ("misc8x8",) + ui_sprite("misc8x8", [("", [[bubble]]), ("idle", [[bubble]])]),
            # The particles of the demo level's emitters ("pemitter:sparks", "pemitter:leaves").
            ("sparks",) + ui_sprite("sparks", [("idle", [[spark]])]),
            ("leaves",) + ui_sprite("leaves", [("idle", [[leaf]])])]


def write_path_data(root):
    write(os.path.join(root, "maps", "depths.map"), depths_map_bytes())
    for name, descriptor, (w, h, px) in water_effect_sprites():
        write(os.path.join(root, "bitmaps", "sprites", name + ".diffuse.bitmap"), bitmap_bytes(w, h, px))
        write(os.path.join(root, "sprites", name + ".tallow_sprite"), descriptor.encode())


# ---- the arena: skeletons, gladiators, the thief, Zurud, the crowd, an explosion and fires -------
# The people are the demo person (person_image) tinted; the extra poses show one of its own.

ARENA_EXTRA_POSES = {"fallen": "prone", "arise": "duck", **RIDER_POSES, "cheer_wild": "cheer"}

# name: (skin, coat, legs); None keeps the demo person's colour.
ARENA_PEOPLE = {
    "skeleton": ((225, 222, 205), (200, 196, 178), (215, 212, 195)),
    "axe_skeleton": ((210, 205, 185), (120, 110, 95), (200, 195, 175)),
    "gladiator": (None, (150, 120, 70), None),
    "bahadur": (None, (200, 160, 60), None), "fayiz": (None, (60, 120, 180), None),
    "baqir": ((200, 150, 110), (120, 60, 40), None), "fadi": (None, (70, 150, 90), None),
    "hashim": ((180, 130, 90), (90, 90, 100), None), "ruh": (None, (160, 90, 170), None),
    "ghalib": ((170, 120, 80), (60, 60, 60), None), "shahira": (None, (210, 110, 60), None),
    "wahida": (None, (230, 200, 90), None),
    "champion_sword_skeleton_1": ((225, 222, 205), (170, 40, 40), (215, 212, 195)),
    "champion_sword_skeleton_2": ((225, 222, 205), (40, 90, 170), (215, 212, 195)),
    "champion_sword_skeleton_3": ((225, 222, 205), (40, 140, 60), (215, 212, 195)),
    "champion_axe_skeleton": ((225, 222, 205), (90, 40, 110), (215, 212, 195)),
    "champion_spear_skeleton": ((225, 222, 205), (160, 120, 30), (215, 212, 195)),
    "thief": (None, (40, 40, 48), (30, 30, 35)),
    "zurud": ((220, 180, 140), (245, 245, 250), (90, 70, 50)),
    "skeleton_spectator": ((225, 222, 205), (150, 145, 130), (215, 212, 195)),
    "arena_spectator0": (None, (90, 110, 200), None), "arena_spectator1": (None, (200, 90, 90), None),
    "arena_spectator2": (None, (90, 180, 110), None), "arena_spectator3": ((190, 140, 100), (220, 190, 90), None),
}


def arena_tint(px, skin, coat, legs):
    """The demo person's pixels with its skin, coat (shaded as the original red) and legs replaced."""
    out = []
    for p in px:
        r, g, b = (p >> 16) & 255, (p >> 8) & 255, p & 255
        if p == TRANSPARENT:
            out.append(p)
        elif skin and p == pixel(240, 200, 160):
            out.append(pixel(*skin))
        elif legs and p == pixel(*TROUSERS):
            out.append(pixel(*legs))
        elif coat and r > g + 60 and r > b + 60:
            out.append(pixel(*shade(coat, r / 187)))
        else:
            out.append(p)
    return out


def arena_person_sprite(name, skin, coat, legs):
    """(name, descriptor, sheet): the demo person's poses and weapon poses, tinted, with the poses
    of the arena; "fallen" strikes with the heap's bones (an attack zone at its feet); "thief" and
    "zurud" have the player's layers, and Zurud's crown."""
    images = []
    index_of = {}

    def image_index(image):
        w, h, px = image
        key = tuple(px)
        if key not in index_of:
            images.append((w, h, px))
            index_of[key] = len(images)
        return index_of[key]

    # The player-character figures have the player's equipment layers (only Zurud's crown shows).
    figure = name in ("thief", "zurud")
    # Spectators do not fall: they stay where the map puts them, at the middle of a cell, so their
    # figure reaches half a cell below that point, onto the stands' floor.
    drop = TILE // 2 if "spectator" in name else 0
    layer_names = RAVO_LAYERS if figure else ("body",)
    animations = []
    for anim in PERSON_ANIMATIONS + list(ARENA_EXTRA_POSES):
        pose = ARENA_EXTRA_POSES.get(anim, anim)
        frames = []
        for weapon in (0, 0, 1, 1, 2):
            w, h, px = person_image(pose, weapon)
            body = image_index((w, h, arena_tint(px, skin, coat, legs)))
            f = person_frame(body, weapon, anim in ("attack", "jump_attack", "duck_attack"))
            if anim == "fallen":
                f[3] = [[[-14, -6], [14, -6], [14, 1], [-14, 1]]]
            if figure:
                crown = image_index(ravo_overlay("crown", pose in ("prone", "duck"))) if name == "zurud" else 0
                f[0] = [[-12, -39], body] + sum(([[-12, -39], crown if layer == "crown" else 0]
                                                 for layer in RAVO_LAYERS[1:]), [])
            frames.append(lowered_frame(f, drop))
        animations.append((anim, 1, frames))
    bounds = box(-12, -40 + drop, 12, 1 + drop)
    descriptor, sheet_data = sprite_with_frames(name, bounds, animations, images, 5, layer_names)
    return (name, descriptor, sheet_data)


def lowered_frame(f, dy):
    """A person_frame moved dy pixels down: its layers, bounds, zones and points."""
    if dy == 0:
        return f

    def point(p):
        return [p[0], p[1] + dy]

    f = list(f)
    f[0] = [point(v) if i % 2 == 0 else v for i, v in enumerate(f[0])]
    f[2] = [point(p) for p in f[2]]
    for k in (3, 4, 5):
        f[k] = [[point(p) for p in polygon] for polygon in f[k]]
    for k in range(6, 11):
        f[k] = point(f[k])
    return f


def arena_horse_sprite(coat, body, dark):
    """The cream horse recoloured: its light parts become the body colour, the rest the dark one."""
    _, descriptor, (w, h, px) = horse_sprite("cream_horse")
    out = []
    for p in px:
        r, g, b = (p >> 16) & 255, (p >> 8) & 255, p & 255
        if p == TRANSPARENT or (r, g, b) == (120, 70, 30):  # the rein stays
            out.append(p)
        else:
            out.append(pixel(*shade(body if r > 200 else dark, max(r, g, b) / 235)))
    return (coat, descriptor.replace(q("cream_horse"), q(coat)), (w, h, out))


def arena_effect_sprites():
    """The explosion (eleven frames of a growing, fading ball), the fire (a flickering flame in two
    variants: embers and a full blaze) and the arena's items."""
    def ball(w, k):
        def shape(x, y):
            d = math.hypot(x - (w - 1) / 2, y - (w - 1) / 2)
            return d < 4 + k * 2.5 and noise(x, y, k) > 0.1 + 0.07 * k
        colour = (255, max(60, 220 - 15 * k), max(0, 80 - 10 * k))
        return curio_image(w, w, colour, shade(colour, 0.6), shape)

    def flame(k, big):
        h = 24 if big else 14

        def shape(x, y):
            yy = y - (24 - h)
            return yy >= 0 and abs(x - 7.5 - math.sin(yy / 3 + k) * 1.5) < 1 + 6 * (yy / h) ** 0.7
        return curio_image(16, 24, (255, 200, 60), (230, 90, 20), shape)

    out = [("explosion0",) + ui_sprite("explosion0", [("idle", [[ball(64, k) for k in range(11)]])])]
    out.append(("fire",) + ui_sprite("fire", [("idle", [[flame(k, False) for k in range(4)],
                                                         [flame(k, True) for k in range(4)]])], (0, -8)))
    out.append(("coin",) + ui_sprite("coin", [("idle", [[disc_image(8, 8, 3.5, (250, 210, 60))]])]))
    egg_colours = [(250, 250, 240), (240, 120, 140), (120, 200, 240), (150, 220, 120), (250, 220, 90), (190, 140, 230)]
    eggs = [[curio_image(10, 12, c, shade(c, 0.6), lambda x, y: math.hypot((x - 4.5) / 5, (y - 6.5) / 6) < 1)]
            for c in egg_colours]
    out.append(("egg",) + ui_sprite("egg", [("idle", eggs)]))
    out.append(("zurud_sword",) + ui_sprite("zurud_sword", [("idle", [[disc_image(24, 24, 9, (255, 240, 150))]])]))
    return out


def arena_sprites():
    return ([arena_person_sprite(n, *colours) for n, colours in ARENA_PEOPLE.items()]
            + [arena_horse_sprite("white_horse", (250, 250, 252), (200, 200, 210)),
               arena_horse_sprite("skeletal_horse", (225, 222, 205), (60, 58, 55))]
            + arena_effect_sprites())


# The crowd's stands on layer 0, behind the arena floor of layer 1: brick tiers at each end of the
# arena, rising away from the sand, column -> the row of the tier's top (each tier is brick from
# there down to the sand). A spectator stands on the tier of its column, in the row above it (the
# crowd stood on the sand among the fighters). The outermost tier reaches the map's edge.
ARENA_STANDS = {**{x: 6 for x in range(0, 3)}, 3: 7, 4: 7, 5: 8, 6: 8, 7: 8,
                23: 8, 24: 8, 25: 8, 26: 7, 27: 7, **{x: 6 for x in range(28, 32)}}

# The arena map's spawn tags and where they stand: (tag, x, y, layer). Layer 0 holds the crowd on
# its stands, where the player enters layer 1; the mounted skeleton rides between the stands (at
# the map's east end it was shut in by them).
ARENA_SPAWNS = [
    ("e0", 16, 8, 1), ("xgladiator:baqir", 11, 8, 1), ("xgladiator:wahida:_l", 20, 8, 1),
    ("mskeleton:axe:_l:*axe_skeleton", 25, 8, 1), ("mskeleton::fallen:*bone_heap", 27, 8, 1),
    ("mskeleton::mounted", 21, 8, 0),
    ("xthief", 5, 8, 1), ("xamani:_r", 3, 8, 1), ("xegg", 14, 8, 1), ("pfire", 8, 8, 1), ("pfire", 23, 8, 1),
    ("fexplode", 30, 7, 1),
] + [("xspecl", x, ARENA_STANDS[x] - 1, 0) for x in range(1, 8)] \
  + [("xspecr", x, ARENA_STANDS[x] - 1, 0) for x in range(23, 30)]


def arena_map_bytes():
    """The arena, 32 x 20 on two layers, all of it the zone "arena": sand under both layers (row
    9 on), brick walls at both ends of the floor, the crowd's brick stands (ARENA_STANDS) on the
    back layer before its stone wall, every spawn code of ARENA_SPAWNS on a cell of its own."""
    tags = [""]
    for tag, _, _, _ in ARENA_SPAWNS:
        if tag not in tags:
            tags.append(tag)
    zones = ["", "arena"]
    # The open space of the back layer, its tagged cells among it, shows the stone wall behind it.
    cells = [([], [], 0, 0), ([2], [], 0, 1), ([3], [], 0, 1), ([], [], 0, 1), ([CAVE_WALL], [], 0, 1)]
    first_tag_cell = len(cells)
    for i in range(1, len(tags)):
        cells.append(([], [], i, 1))
    for i in range(1, len(tags)):
        cells.append(([CAVE_WALL], [], i, 1))
    walled = len(tags) - 1
    at = {(x, y, layer): first_tag_cell + tags.index(tag) - 1 + (walled if layer == 0 else 0)
          for tag, x, y, layer in ARENA_SPAWNS}
    assert len(at) == len(ARENA_SPAWNS), "two spawn codes on one cell"
    # The floor under the entry, the way back up into the depths, shows the hole.
    entry = next((x, y + 1, layer) for tag, x, y, layer in ARENA_SPAWNS if tag == "e0")
    hole_floor = len(cells)
    cells.append(([HOLE], [], 0, 1))

    def layer_fn(layer):
        def cell(x, y):
            if (x, y, layer) == entry:
                return hole_floor
            if y >= 9:
                return 1
            if layer == 1 and (x == 0 or x == 31):
                return 2
            if layer == 0 and y >= ARENA_STANDS.get(x, 9):
                return 2
            return at.get((x, y, layer), 4 if layer == 0 else 3)
        return cell

    return map_file("demo", tags, zones, cells, 32, MIN_ZONE_H, (layer_fn(0), layer_fn(1)))


def write_arena_data(root):
    write(os.path.join(root, "maps", "arena.map"), arena_map_bytes())
    for name, descriptor, (w, h, px) in arena_sprites():
        write(os.path.join(root, "bitmaps", "sprites", name + ".diffuse.bitmap"), bitmap_bytes(w, h, px))
        write(os.path.join(root, "sprites", name + ".tallow_sprite"), descriptor.encode())


# ---- the crypt: three bosses, each in a zone of its own --------------------------------------
# The bone serpent leaps in the pit, where a knight takes it on, the skeletal centaur mage walks
# into its nave and the watcher sleeps in its vault; the player enters at "e0" in the hall at the
# left.

def boss_frame(index, w, h):
    """A frame centred on its position whose whole body strikes and can be struck, burst into
    shards block by block."""
    left, top = -(w // 2), -(h // 2)
    body = [[left + 1, top + 1], [w + left - 1, top + 1], [w + left - 1, h + top - 1], [left + 1, h + top - 1]]
    cols, rows = (w + 15) // 16, (h + 15) // 16
    return [
        [[left, top], index],
        box(0, 0, w, h),
        box(left, top, w + left, h + top),
        [body],                                   # attack zone: the body
        [body],                                   # hit zone: the body
        [],                                       # no block zones
        [0, 0], [0, 0], [0, 0], [0, 0], [0, 0], [1, 0],  # missile, light, breathe, carry, attach, attack direction
        [box(0, 0, cols, rows), [255] * (cols * rows)],  # every block bursts
    ]


def flying_skull_sprite():
    """(name, descriptor, sheet) of "flying_skull": the skull turning about its vertical axis
    ("rotate", the menu's selection mark too) and flying ("attack"); its second variant, gold, is
    the mage's unbreakable skull. Its whole body can be struck."""
    turns = [skull_image(2 * math.pi * i / 8) for i in range(8)]
    gold = []
    for w, h, px in turns:
        tinted = [p if p == TRANSPARENT else pixel(min(255, (p >> 16 & 255) + 20), (p >> 8 & 255) * 5 // 6, (p & 255) // 3)
                  for p in px]
        gold.append((w, h, tinted))
    return ("flying_skull",) + ui_sprite("flying_skull", [("rotate", [turns, gold]), ("attack", [turns, gold])],
                                         frame_fn=boss_frame)


def crypt_sprites():
    """(name, descriptor, sheet) of the bosses, their skulls, shards and lightning balls."""
    bone, rim = (225, 220, 200), (120, 110, 95)

    def img(w, h, colour, edge, shape):
        return curio_image(w, h, colour, edge, shape)

    def skull(w, h, colour, edge, jaw=0):
        return img(w, h, colour, edge, lambda x, y: (math.hypot(x - (w - 1) / 2, (y - h * 0.4) * 1.2) < w / 2 - 1
                                                      and not (abs(x - w * 0.33) < 2 and abs(y - h * 0.4) < 2)
                                                      and not (abs(x - w * 0.67) < 2 and abs(y - h * 0.4) < 2))
                   or (h * 0.6 + jaw <= y < h * 0.85 + jaw and w * 0.25 <= x < w * 0.75))

    out = []

    def add(name, animations):
        out.append((name,) + ui_sprite(name, animations, frame_fn=boss_frame))

    add("bone_serpent_skull", [("idle", [[skull(24, 24, bone, rim), skull(24, 24, bone, rim, 2)]])])
    vertebra = [img(16, 16, shade(bone, 1.0 - 0.12 * v), rim,
                    lambda x, y, v=v: math.hypot(x - 7.5, y - 7.5) < 7 - 2 * v or (abs(y - 7.5) < 1.5 and x < 16))
                for v in range(3)]
    add("bone_serpent_segment", [("idle", [[vertebra[v]] for v in range(3)])])

    def centaur(k):
        def shape(x, y):
            body = 16 <= y < 32 and 8 <= x < 40
            legs = 32 <= y < 48 and any(abs(x - lx - (k % 2) * 2) < 2 for lx in (11, 18, 30, 37))
            torso = 4 <= y < 20 and 30 <= x < 40
            head = math.hypot(x - 35, y - 4) < 4
            staff = x == 43 and 0 <= y < 30
            return body or legs or torso or head or staff
        return img(48, 48, shade(bone, 0.8 + 0.05 * k), (70, 60, 90), shape)
    mage = [centaur(k) for k in range(4)]
    add("skeletal_centaur_mage", [("walk", [mage[0:2]]), ("idle", [[mage[0]]]),
                                  ("conjure_skull", [mage[2:4]]), ("launch_skulls", [mage[1:3]])])
    def eye(opening, pupil=0.0):
        def shape(x, y):
            return math.hypot(x - 15.5, y - 15.5) < 15
        colour = shade((160, 40, 60), 0.7 + 0.3 * opening / 6)
        base = img(32, 32, colour, (70, 15, 30), shape)
        w, h, px = base
        px = list(px)
        for y in range(h):
            for x in range(w):
                if abs(y - 15.5) < opening * 1.6 and math.hypot(x - 15.5, (y - 15.5) * 1.5) < 12:
                    px[y * w + x] = pixel(240, 240, 230)
                    if math.hypot(x - 15.5 - pupil, y - 15.5) < 4:
                        px[y * w + x] = pixel(20, 20, 30)
        return w, h, px
    add("watcher", [("sleep", [[eye(0)]]), ("open_eye", [[eye(k) for k in range(7)]]),
                    ("idle", [[eye(6, -2), eye(6, 2)]]), ("cast", [[eye(6), eye(4)]])])
    add("bone_shard", [("idle", [[img(4, 4, bone, rim, lambda x, y: x + y < 6)]])])
    ball = img(8, 8, (200, 230, 255), (90, 140, 255), lambda x, y: math.hypot(x - 3.5, y - 3.5) < 4)
    add("lightning_ball", [("idle", [[ball] for _ in range(8)])])
    return out


# A player against an end wall of the crypt stands 2.3 columns in from the wall's outer column, and
# the serpent starts a leap 7 columns from the player: 6 more columns keep every start on the map.
CRYPT_MARGIN = 6


def crypt_map_bytes():
    """The crypt, 126 x 20 on one layer: brick floor (rows 12 to 19), ceiling (rows 0, 1) and end
    walls (columns 0, 1 and 124, 125); pillars from the ceiling to row 8 part the hall (x below 32),
    the serpent's pit (32 to 61), the mage's nave (62 to 93) and the watcher's vault (94 on), each a
    zone of its own. The camera never shows a map's outermost cells nor its two bottom rows, so the
    walls, ceiling and floor reach into the cells it shows. Beyond each end wall lie CRYPT_MARGIN
    more columns of brick, in the room's zone: the bone serpent starts each leap 7 cells to one side
    of the player, through walls, and a leap begun outside the map would leave it there for good.
    All the brick is drawn in front of the entities, so that the serpent passing through it is
    hidden in the stone. The columns above are counted from the hall's outer wall, CRYPT_MARGIN
    columns into the map."""
    tags = ["", "e0", "mbserpent:*serpent", "mscmage:*zuruv", "@spawn:watcher()", "npc:gladiator:knight", "bosses_hint"]
    zones = ["", "crypt_hall", "serpent_pit", "mage_nave", "watcher_vault"]
    width, height = 126, MIN_ZONE_H
    borders = (32, 62, 94)

    def zone_of(x):
        return 1 + sum(1 for b in borders if x >= b)

    cells = [([], [], 0, 0)]
    brick = {z: len(cells) + z - 1 for z in range(1, 5)}
    cells += [([BRICK_IN_FRONT], [], 0, z) for z in range(1, 5)]
    # The open spaces, the tagged places among them, show the stone wall behind them.
    air = {z: len(cells) + z - 1 for z in range(1, 5)}
    cells += [([CAVE_WALL], [], 0, z) for z in range(1, 5)]
    # The hall is bare: a few steps past the way in, its hint (6) tells where the bosses wait. The
    # knight (5) waits in the hall before the pit's pillar, where he calls out as the player arrives
    # and the player sees him: called out from the pit, his words were said out of the player's view
    # (which shows the player's zone alone) or held the player at the pit's edge.
    places = {1: (3, 11), 2: (34, 11), 3: (63, 11), 4: (102, 11), 5: (26, 11), 6: (6, 11)}
    at = {}
    for i, (x, y) in places.items():
        at[(x, y)] = len(cells)
        cells.append(([CAVE_WALL], [], i, zone_of(x)))

    # The floor under the entry, the way back up into the depths, shows the hole.
    hole_floor = len(cells)
    cells.append(([HOLE], [], 0, zone_of(places[1][0])))

    def layer0(mx, y):
        x = mx - CRYPT_MARGIN
        z = zone_of(x)
        if (x, y) == (places[1][0], places[1][1] + 1):
            return hole_floor
        if y <= 1 or y >= 12 or x <= 1 or x >= width - 2:
            return brick[z]
        if x in borders and y <= 8:
            return brick[z]
        return at.get((x, y), air[z])

    return map_file("demo", tags, zones, cells, width + 2 * CRYPT_MARGIN, height, (layer0,))


def write_crypt_data(root):
    write(os.path.join(root, "maps", "crypt.map"), crypt_map_bytes())
    for name, descriptor, (w, h, px) in crypt_sprites():
        write(os.path.join(root, "bitmaps", "sprites", name + ".diffuse.bitmap"), bitmap_bytes(w, h, px))
        write(os.path.join(root, "sprites", name + ".tallow_sprite"), descriptor.encode())


# ---- the vaults: three small rooms off the depths' corridor ----------------------------------
# "vault0" to "vault2", one scene-script definition for the three ("level vault?"), each a map of
# its own on the tile set "vault" (the demo's tiles with a light tile and a ghostly brick). The
# hall of two worlds: a phantasm switch on each side of a wall that exists only in the normal
# world, bricks that exist only in the phantasmal one, ghost lights that come with it and candles
# that go. The room of the eye: an eye that shuts under a light and opens a grate (a lever opens it
# from the far side), a lantern to hold up to it, a falling platform over a shallow pit and a spike ball in a walled trough under the
# ceiling. A light shuts the eye only from a twelfth of its radius, so for the lantern only right at
# the eye: the eye sits at the foot of the grate, where a player who carries the lantern up to the
# grate holds it (in the room's middle, a player walked through it and found the grate shut again). The spider's den: a stone spider that a lever wakes, and a hole in the back wall to an
# alcove with a chest. Each room's lamps hang on the stone wall behind it, each with its glow.

VAULT_WIDTH, VAULT_HEIGHT = MIN_ZONE_W, MIN_ZONE_H


# How much light the shade tile takes from each channel.
SHADE = 64


def vault_tileset_bytes():
    """Tiles: 1 brick, 2 dirt, 3 lamp glow, 4 shade (a light tile: it takes light away evenly, the
    dusk inside the den's alcove), 5 ghostly brick, 6 brick turned a
    quarter (its frame transposed), 7 a hole in the floor (the depths' hole, solid as the floor), 8
    the stone wall behind the rooms' open space (as the cave's: nothing collides with it), 9 a lamp
    on that wall (the depths' bracket and glass), 10 brick that nothing collides with, 11 a wall
    with no image (solid: on the layer in front it walls a place in while the layer behind shows its
    wall)."""
    out = bytearray(struct.pack("<III", 5, TILE, TILE))
    out += struct.pack("<I", 2) + string("") + string("weak")
    tiles = [(0, 0, 0x55, "brick", [1]), (0, 0, 0x55, "dirt", [2]), (1, 0, 0x00, "lamp glow", [3]),
             (3, 0, 0x00, "shade", [4]), (0, 0, 0x55, "ghostly brick", [5]),
             (0, 0, 0x55, "brick, turned", [1 | 4 << 13]), (0, 0, 0x55, "hole", [6]),
             (0, 0, 0x00, "wall behind", [7]), (0, 0, 0x00, "wall lamp", [8]),
             (0, 0, 0x00, "brick behind", [1]), (0, 0, 0x55, "unseen wall", [0])]
    out += struct.pack("<I", len(tiles))
    for flags, fg, mask, comment, frames in tiles:
        out += bytes([flags, fg, mask, 0]) + string(comment)
        out += struct.pack("<I", len(frames)) + b"".join(struct.pack("<H", f) for f in frames)
    return bytes(out)


def vault_tile_images():
    ghost = [pixel(*shade((150, 170, 230), 0.8 + 0.3 * noise(x, y, 9)), a=170)
             if not (y % 8 == 7 or (x + (y // 8 % 2) * 8) % 16 == 15) else pixel(200, 220, 255, 120)
             for y in range(TILE) for x in range(TILE)]
    dusk = [pixel(SHADE, SHADE, SHADE)] * (TILE * TILE)
    return [tile_image(2), tile_image(1), tile_image(5), dusk, ghost, tile_image(13), tile_image(8),
            tile_image(14)]  # the cave wall behind, and the wall lamp (frames 9 and 15 of the demo tiles)


# Each room: zones (the empty zone first), then (x, y, layer) -> tag. Layer 0 is the room; layer 1
# holds only what the den's hole leads to. A hint whose key works only at a thing (the hall's
# switches, the lantern, the den's hole) shows while the player stands at it (the rooms' script
# looks for the named thing): shown a cell beside it, its key did nothing there and used the hint
# up. The spider's warning shows a step before the lever, which a newcomer reaches first. The
# hall's gem of the other world lies on the floor under that world's ledge: it comes with the world
# at once, and the ledge turns solid only halfway through the change, so a gem set on the ledge
# fell through it to the floor while the oracle spoke of it on the ledge.
VAULT_ROOMS = {
    "vault0": (["", "phases"], {
        (2, 8, 0): "e0", (5, 8, 0): "pbook:vault_notes",
        (7, 8, 0): "ppswitch:*west_switch", (17, 8, 0): "ppswitch:*east_switch",
        (3, 8, 0): "pcandle:_a", (10, 8, 0): "pcandle:_a", (15, 4, 0): "pglight:_p", (9, 3, 0): "pglight:_p",
        (21, 8, 0): "ppickup:gem:_p", (14, 8, 0): "pchest:*vault_chest", (19, 8, 0): "psign:oracle",
        (23, 8, 0): "to_vault1"}),
    "vault1": (["", "dark_room"], {
        (2, 8, 0): "e0", (5, 8, 0): "plantern:*vault_lantern", (16, 8, 0): "peye_switch:eye_shut",
        (13, 8, 0): "eye_hint", (16, 7, 0): "pvgrate:eye_shut", (18, 8, 0): "plever:eye_shut:*eye_lever",
        (19, 8, 0): "grate_hint", (21, 9, 0): "pfplatform", (9, 2, 0): "psball:r", (24, 8, 0): "to_vault2"}),
    "vault2": (["", "den"], {
        (2, 8, 0): "e0", (6, 8, 0): "plever:wake_spider", (5, 8, 0): "spider_hint", (18, 7, 0): "mgspider:*stone_spider",
        (12, 8, 1): "dh:*alcove_hole", (13, 8, 1): "pchest:*alcove_chest"}),
}


# The lamps on each room's back wall, clear of its own walls and bricks: in the hall the wall between
# the worlds, in the room of the eye the spike ball's trough (row 3), took the place of two lamps.
VAULT_LAMPS = {"vault0": {(4, 3), (16, 3), (21, 3)}, "vault1": {(4, 5), (12, 5), (21, 3)},
               "vault2": {(4, 3), (12, 3), (21, 3)}}


# The tags of the vaults' holes: the way back where one arrives and the way on to the next room.
VAULT_HOLES = ("e0", "to_vault1", "to_vault2")


def vault_map_bytes(name):
    """A room of VAULT_ROOMS: brick floor (rows 9 to 19), ceiling (row 0) and end walls on layer 0,
    lamps on the wall behind, each with its glow; each room's own walls, bricks, pit and trough below."""
    zones, places = VAULT_ROOMS[name]
    tags = [""] + sorted(set(places.values()))
    cells, index = [], {}

    def c(tiles=(), flags=(), tag=0, zone=1):
        key = (tuple(tiles), tuple(flags), tag, zone)
        if key not in index:
            index[key] = len(cells)
            cells.append((list(tiles), list(flags), tag, zone))
        return index[key]

    c(zone=0)
    lamps = VAULT_LAMPS[name]
    # Every open cell of layer 0 shows the stone wall behind it, which the lamps light (without it
    # the rooms were black, and their light fell on nothing a player sees); it collides with nothing.
    WALL_BEHIND = 8

    def room0(x, y):
        if name == "vault0":
            if x == 12 and 5 <= y <= 8:
                return c([WALL_BEHIND, 1], [0, 0x20])  # the wall of the normal world
            if x == 12 and 1 <= y <= 4:
                return c([WALL_BEHIND, 5, 1], [0, 0x10, 0x20])  # above it the same wall, ghostly in the other world
            if 20 <= x <= 22 and y == 6:
                return c([WALL_BEHIND, 5], [0, 0x10])  # a ledge of the phantasmal world
        if name == "vault1":
            if x == 16 and 1 <= y <= 5:
                return c([6])  # the wall above the grate
            if 3 <= x <= 15 and y == 3 or x in (3, 15) and 1 <= y <= 2:
                return c([1])  # the spike ball's trough
            if 20 <= x <= 22 and y == 9:
                return c([WALL_BEHIND])  # the pit under the falling platform
        return None

    # The den's alcove is layer 1 behind the hole in its back wall, in the den's zone: a layer above
    # the player's is drawn (in front of the player) only where it lies in the player's zone, so the
    # alcove's chest and the way in show from the den. (In a zone of its own they did not, and the
    # hole showed an empty wall.) Its brick sides and ceiling are pictures on layer 0, behind a
    # player walking past, and the den's floor is its floor: on layer 1 they are walls with no image,
    # which hold a player in the alcove. Layer 1 elsewhere has no zone and is never drawn.
    BRICK_BEHIND, UNSEEN_WALL = 10, 11

    def alcove_wall(x, y):
        return name == "vault2" and (x in (11, 14) and 4 <= y <= 8 or 11 <= x <= 14 and y in (4, 9))

    def cell_at(x, y, layer):
        tag = places.get((x, y, layer))
        alcove = name == "vault2" and 11 <= x <= 14
        wall = y == 0 or y >= 9 or x == 0 or x == VAULT_WIDTH - 1
        if layer == 1:
            if tag:
                return c([], [], tags.index(tag))
            if alcove_wall(x, y):
                return c([UNSEEN_WALL])
            return c(zone=1 if alcove and 4 <= y <= 9 else 0)
        if alcove_wall(x, y) and y < 9 and not tag:
            return c([WALL_BEHIND, BRICK_BEHIND])
        own = room0(x, y)
        if own is not None and not tag:
            return own
        if y == 9 and places.get((x, 8, 0)) in VAULT_HOLES:
            # The floor under a way down or back shows the hole, in either world of the hall: the
            # candle beside the way back goes with the phantasmal world.
            return c([7])
        if tag:
            return c([WALL_BEHIND], [], tags.index(tag))
        if wall:
            return c([1] if y != 10 else [2])
        if alcove and 12 <= x <= 13 and 5 <= y <= 8:
            return c([WALL_BEHIND, 4])  # the wall at the back of the alcove, in its dusk
        if (x, y) in lamps:
            # A lamp on the wall and its glow (the light tile, which takes light away, left a dark
            # blot on the wall).
            return c([WALL_BEHIND, 9, 3])
        return c([WALL_BEHIND])

    grid = [cell_at(x, y, l) for l in range(2) for y in range(VAULT_HEIGHT) for x in range(VAULT_WIDTH)]
    it = iter(grid)
    return map_file("vault", tags, zones, cells, VAULT_WIDTH, VAULT_HEIGHT,
                    tuple((lambda x, y: next(it)) for _ in range(2)))


def vault_sprite(name, w, h, origin, layers, animations):
    """(name, descriptor, sheet) of a sprite with several layers: layers [(name, flags, slot,
    value)] (flags 1 unlit, 2 glow pass, 4 additive); animations [(name, [[(image, orientation) or
    None per layer] per frame])], one direction, all images w x h with the point origin at the
    sprite's position."""
    images, anims = [], []
    ox, oy = origin
    for anim, frames in animations:
        out = []
        for per_layer in frames:
            placements = []
            for entry in per_layer:
                if entry is None:
                    placements += [[-ox, -oy], 0]
                    continue
                image, orientation = entry
                if image not in images:
                    images.append(image)
                placements += [[-ox, -oy], (images.index(image) + 1) | orientation << 13]
            out += [placements, box(0, 0, w, h), box(-ox, -oy, w - ox, h - oy), [], [], [],
                    [0, 0], [0, 0], [0, 0], [0, 0], [0, 0], [0, 0], [box(0, 0, 0, 0), []]]
        anims.append([anim, "", 0, "", [box(0, 0, len(frames), 1), out]])
    sheet_w = w * len(images)
    sheet_px = [TRANSPARENT] * (sheet_w * h)
    for i, (_, _, px) in enumerate(images):
        for y in range(h):
            sheet_px[y * sheet_w + i * w:y * sheet_w + (i + 1) * w] = px[y * w:(y + 1) * w]
    items = ["tallow sprite", 142, 0, name, box(0, 0, w, h), box(-ox, -oy, w - ox, h - oy), anims,
             [box(i * w, 0, (i + 1) * w, h) for i in range(len(images))],
             [[n, i] for i, (n, _, _, _) in enumerate(layers)],
             sum(([n, i, "", slot, value, flags] for i, (n, flags, slot, value) in enumerate(layers)), []),
             [], False, 1]
    return (name, "".join(text_value(v, 0) for v in [items]), (sheet_w, h, sheet_px))


def vault_sprites():
    """The eye switch, the spike ball and the hole."""
    def img(w, h, colour, rim, shape):
        return blob_image(w, h, colour, rim, shape)

    # The eye: a stone socket (with a rim that is plain by default and gilded as the "rim"
    # alternative "gold"), a lid that opens over four frames, an iris that glows in the dark
    # (unlit) and a shine drawn additively.
    stone = (110, 110, 120)
    socket = img(24, 16, stone, shade(stone, 0.5), lambda x, y: math.hypot((x - 11.5) / 12, (y - 7.5) / 8) < 1)
    rim = img(24, 16, (80, 80, 90), (50, 50, 60),
              lambda x, y: 0.8 < math.hypot((x - 11.5) / 12, (y - 7.5) / 8) < 1)
    gold = img(24, 16, (230, 190, 70), (150, 110, 30),
               lambda x, y: 0.8 < math.hypot((x - 11.5) / 12, (y - 7.5) / 8) < 1)
    iris = img(24, 16, (90, 230, 140), (30, 120, 60), lambda x, y: math.hypot(x - 11.5, y - 7.5) < 4)
    shine = img(24, 16, (120, 120, 120), (120, 120, 120), lambda x, y: math.hypot(x - 13.5, y - 5.5) < 1.6)
    lids = [img(24, 16, shade(stone, 0.8), shade(stone, 0.4),
                lambda x, y, k=k: math.hypot((x - 11.5) / 10, (y - 7.5) / 6.5) < 1 and y < 15 - 4 * k)
            for k in range(4)]
    eye_layers = [("socket", 0, "", ""), ("rim", 0, "rim", "default"), ("gold_rim", 0, "rim", "gold"),
                  ("iris", 1, "", ""), ("shine", 4, "", ""), ("lid", 0, "", "")]

    def eye(lid, open_eye):
        return [(socket, 0), (rim, 0), (gold, 0), (iris, 0) if open_eye else None,
                (shine, 0) if open_eye else None, (lid, 0) if lid is not None else None]
    eye_sprite = vault_sprite("eye_switch", 24, 16, (12, 8), eye_layers, [
        ("open", [eye(lids[3 - k] if k < 3 else None, k > 0) for k in range(4)]),
        ("opened", [eye(None, True)]),
        ("closed", [eye(lids[3], False)]),
    ])

    # The spike ball: one picture, rolled a quarter turn a frame by the placements' orientation
    # (0, then transposed and mirrored, mirrored both ways, transposed and mirrored the other way).
    def spikes(x, y):
        d = math.hypot(x - 11.5, y - 11.5)
        a = math.atan2(y - 11.5, x - 11.5)
        return d < 7 or (d < 11.5 and math.cos(8 * a) > 0.6 - (11.5 - d) / 20)
    ball = img(24, 24, (150, 150, 160), (60, 60, 70), spikes)
    mark = img(24, 24, (200, 60, 50), (120, 30, 20), lambda x, y: math.hypot(x - 14.5, y - 8.5) < 2.5)
    turns = [0, 4 | 1, 3, 4 | 2]
    ball_sprite = vault_sprite("spike_ball", 24, 24, (12, 12), [("ball", 0, "", ""), ("mark", 0, "", "")], [
        ("idle", [[(ball, t), (mark, t)] for t in turns]),
    ])

    # The hole: the opening of the alcove (two cells wide, four high), through which the alcove's
    # dusk and its chest show; shut, an iron grating fills it, let down from the top through "close"
    # and drawn up through "open". It stands on the alcove's layer, in front of a player walking past
    # in the den: the dark arch it was hid the player there, and the open hole draws nothing.
    def grating(down):
        iron = pixel(45, 45, 55)
        px = [iron if y < down and (x % 8 in (3, 4) or y % 32 in (30, 31)) else TRANSPARENT
              for y in range(128) for x in range(64)]
        return 64, 128, px
    full, half, shut = grating(0), grating(64), grating(128)
    # A map object stands at the middle of its cell: the opening reaches from there over the next
    # cell east and from the floor under it four cells up.
    hole_sprite = vault_sprite("hole", 64, 128, (16, 112), [("grating", 0, "", "")], [
        ("opened", [[(full, 0)]]), ("open", [[(shut, 0)], [(half, 0)], [(full, 0)]]),
        ("close", [[(full, 0)], [(half, 0)], [(shut, 0)]]), ("closed", [[(shut, 0)]]),
    ])
    return [eye_sprite, ball_sprite, hole_sprite]


def write_vault_data(root):
    w, h, px = sheet(8, 1, vault_tile_images())
    write(os.path.join(root, "bitmaps", "tilesets", "vault.1.bitmap"), bitmap_bytes(w, h, px))
    write(os.path.join(root, "tilesets", "vault.tileset"), vault_tileset_bytes())
    for name in VAULT_ROOMS:
        write(os.path.join(root, "maps", name + ".map"), vault_map_bytes(name))
    for name, descriptor, (w, h, px) in vault_sprites():
        write(os.path.join(root, "bitmaps", "sprites", name + ".diffuse.bitmap"), bitmap_bytes(w, h, px))
        write(os.path.join(root, "sprites", name + ".tallow_sprite"), descriptor.encode())
    w, h, px = illustration_image("vault")
    write(os.path.join(root, "bitmaps", "illustrations", "vault.bitmap"), bitmap_bytes(w, h, px))


# ---- main ----------------------------------------------------------------------------------

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join("data", "wendlark_demo")
    w, h, px = sheet(4, 5, [tile_image(k) for k in range(20)])
    write(os.path.join(root, "bitmaps", "tilesets", "demo.1.bitmap"), bitmap_bytes(w, h, px))
    write(os.path.join(root, "tilesets", "demo.tileset"), tileset_bytes())
    write(os.path.join(root, "maps", "demo.map"), map_bytes())
    write(os.path.join(root, "maps", "title.map"), title_map_bytes())
    write(os.path.join(root, "maps", "hills.map"), hills_map_bytes())
    write(os.path.join(root, "maps", "meadow_front.map"), meadow_front_map_bytes())
    write_game_start_data(root)
    write_command_pictures(root)
    write_achievement_icons(root)
    w, h, px = sheet(4, 3, [view_tile_image(k) for k in range(10)])
    write(os.path.join(root, "bitmaps", "tilesets", "view.1.bitmap"), bitmap_bytes(w, h, px))
    write(os.path.join(root, "tilesets", "view.tileset"), view_tileset_bytes())
    write(os.path.join(root, "maps", "view_demo.map"), view_map_bytes())
    write(os.path.join(root, "maps", "view_hills.map"), view_hills_map_bytes())
    w, h, px = sprite_image()
    write(os.path.join(root, "bitmaps", "sprites", "demo_walker.diffuse.bitmap"), bitmap_bytes(w, h, px))
    write(os.path.join(root, "sprites", "demo_walker.tallow_sprite"), sprite_text("demo_walker").encode())
    for name, descriptor, (w, h, px) in (hex_reversi_sprites() + menu_sprites() + character_sprites() + border_sprites()
                                         + phone_sprites() + people_sprites() + player_sprites() + critter_sprites()
                                         + device_sprites() + creature_sprites() + [target_sprite()]):
        write(os.path.join(root, "bitmaps", "sprites", name + ".diffuse.bitmap"), bitmap_bytes(w, h, px))
        write(os.path.join(root, "sprites", name + ".tallow_sprite"), descriptor.encode())
    for name, descriptor, (w, h, px) in riding_sprites():
        write(os.path.join(root, "bitmaps", "sprites", name + ".diffuse.bitmap"), bitmap_bytes(w, h, px))
        write(os.path.join(root, "sprites", name + ".tallow_sprite"), descriptor.encode())
    for kind in ("hills", "tower"):
        w, h, px = illustration_image(kind)
        write(os.path.join(root, "bitmaps", "illustrations", kind + ".bitmap"), bitmap_bytes(w, h, px))
    phone_data(root)
    write_curios_data(root)
    write_path_data(root)
    write_arena_data(root)
    write_station_data(root)
    write_crypt_data(root)
    write_vault_data(root)


if __name__ == "__main__":
    main()
