"""The game's path: a way down from the demo level's cave mouth into "depths", the underground second
level (its entry hall, a lever and the grate it opens, a pool, a moving platform, a gallery of
monsters and traps, and the arena where the ending scene plays), and the water effects' sprites."""

import math
import os

from .formats import bitmap_bytes, map_file, write
from .layout import CAVE_WALL, CAVE_X, HOLE, MIN_ZONE_W, ROCK, ROCK_IN_FRONT, WALL_LAMP, WINDOW_ZONE_H
from .pixels import blob_image
from .sprite_format import ui_sprite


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
DEPTHS_WIDTH, DEPTHS_HEIGHT = 43 + MIN_ZONE_W, WINDOW_ZONE_H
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
    # player, stands close to the gate, so that the fight stays in the view. The champion watches
    # from a ledge hung from the arena's roof, out of the fight's way: standing on the floor further
    # east, he had the rival back into him, drawn over him, whenever the player pressed it. The
    # ledge is near, as he was: the camera goes to each speaker in turn as they speak.
    # The gate fills the whole column, up to the roof: a cell on the floor alone was jumped over, and
    # the player walked on through the arena with no one speaking.
    **{(47, y, 0): "arena_gate" for y in range(1, 8)},
    (50, 7, 0): "npc:villager:rival",
    (56, 3, 0): "npc:demo_person:champion",
    (48, 4, 0): "boss_place",
}
DEPTHS_TAGS = [""] + sorted(set(DEPTHS_PLACES.values()))
# The columns of the champion's ledge (row 4) in the arena.
ARENA_LEDGE = (55, 59)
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
        # The champion's ledge, higher than a jump and over a fighter's head, hung from the roof
        # at its east end.
        if (ARENA_LEDGE[0] <= x <= ARENA_LEDGE[1] and y == 4) or (x == ARENA_LEDGE[1] and y < 4):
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
