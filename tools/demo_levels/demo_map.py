"""The demo level's map "demo": the meadow (zone "outside") and, east of it, the cave (zone "cave"),
two layers, with the tags and cells of everything placed on it; and the meadow's distant hills and
the bushes in front of it."""

from .cave_devices import DEVICE_PLACES, DEVICE_TAGS, LIFT_X, device_cell, device_cells
from .demo_creatures import CREATURE_TAGS, SPIDER_CEILING, creature_cell, creature_cells
from .depths import PATH_DOWN_CELL, PATH_DOWN_TAG, PATH_UP_CELL, PATH_UP_TAG, path_down_cell
from .formats import map_file
from .game_start import GAME_START_CELLS, GAME_START_TAGS, game_start_cell
from .layout import (CAVE_WALL, CAVE_X, DISTANT_HILLSIDE, DISTANT_HILLTOP, FRONT_BUSH, HOLE, HOLLOW, HOLLOW_CELL,
    MIN_ZONE_H, MIN_ZONE_W, POST, POST_CELLS, POST_TOP, POST_TOP_CELL, ROCK, ROCK_IN_FRONT, SHAFT_SIDE, SKY,
    UNSEEN_WATER, WALL_HOOK, WALL_LAMP)
from .meadow_riders import RIDING_TAGS, riding_cell, riding_cells
from .practice_target import TARGET_CELL, TARGET_TAG


# The cell of the lantern that demo_lamp() hangs in the cave (layer 1), under its hook in the wall;
# clear of the hive, which hangs from the ceiling a column east of it.
DEMO_LAMP_CELL = (CAVE_X, 2)


def map_bytes():
    width, height = CAVE_X + MIN_ZONE_W, MIN_ZONE_H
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
            if y == 0 or y >= 8 or x >= LIFT_X + 1 or y == 1 and x in SPIDER_CEILING:
                return 3
            if (x, y) == (CAVE_X + 6, 7):
                return 9
            if (x, y) == (CAVE_X + 4, 4):
                return 12
            if x == CAVE_X + 7 and 2 <= y <= 5 or x in (CAVE_X + 5, CAVE_X + 6) and 3 <= y <= 5:
                # The room's east wall and the lintel over its two grates: the way east is under the
                # wall, through both grates, at a walking player's height. Above the grates nobody
                # jumps past them, and a rider of the moving platform, which runs above the lintel,
                # finds no way east over it. (The wall reached down to head height, and with both
                # grates raised it still stopped a player walking east.)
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

    def placed_or(layer, fn):
        """The cell at (x, y) of the layer: a placed thing's cell, else fn's."""
        def cell_at(x, y):
            if (x, y, layer) == TARGET_CELL:
                return target_cell
            return (path_down_cell(x, y, layer, path_down)
                    or game_start_cell(x, y, layer, cells_before_game_start)
                    or riding_cell(x, y, layer, cells_before_riding)
                    or device_cell(x, y, layer, first_device_cell)
                    or creature_cell(x, y, layer, first_device_cell + len(DEVICE_TAGS))
                    or fn(x, y))
        return cell_at

    return map_file("demo", tags, zones, cells, width, height, [placed_or(0, layer0), placed_or(1, layer1)])


def hills_map_bytes():
    """The meadow's distant view, repeated sideways: sky, and hazy hills along its bottom rows, 8 x 16
    tiles."""
    cells = [([SKY], [], 0, 0), ([DISTANT_HILLTOP], [], 0, 0), ([DISTANT_HILLSIDE], [], 0, 0)]
    return map_file("demo", [""], [""], cells, 8, 16, (lambda x, y: 0 if y < 12 else 1 if y == 12 else 2,))


def meadow_front_map_bytes():
    """The bushes in front of the meadow: one row as wide as the meadow, a bush at four places."""
    cells = [([], [], 0, 0), ([FRONT_BUSH], [], 0, 0)]
    return map_file("demo", [""], [""], cells, MIN_ZONE_W, 1, (lambda x, y: 1 if x in (0, 5, 19, 26) else 0,))
