"""The vaults: three small rooms off the depths' corridor, "vault0" to "vault2", each a map of its
own on the tile set "vault" (the demo's tiles with a light tile and a ghostly brick), and their
sprites; one scene-script definition serves the three ("level vault?").

The hall of two worlds: a phantasm switch on each side of a wall that exists only in the normal
world, bricks that exist only in the phantasmal one, ghost lights that come with it and candles
that go. The room of the eye: an eye that shuts under a light and opens a grate (a lever opens it
from the far side), a lantern to hold up to it, a falling platform over a shallow pit and a spike
ball in a walled trough under the ceiling. A light shuts the eye only from a twelfth of its radius,
so for the lantern only right at the eye: the eye sits at the foot of the grate, where a player who
carries the lantern up to the grate holds it (in the room's middle, a player walked through it and
found the grate shut again). The spider's den: a stone spider that a lever wakes, a low niche by
the way back that its leaps cannot come into, and a hole in the back wall to an alcove with a chest. Each room's lamps hang on the stone wall behind it, each with
its glow."""

import math
import os

from .demo_tileset import tile_image
from .formats import bitmap_bytes, map_file, tileset_file, write
from .illustrations import illustration_image
from .layout import MIN_ZONE_H, MIN_ZONE_W, TILE
from .pixels import TRANSPARENT, blob_image, image_row, noise, pixel, shade, sheet
from .sprite_format import box, text_value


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
    tiles = [(0, 0, 0x55, "brick", [1]), (0, 0, 0x55, "dirt", [2]), (1, 0, 0x00, "lamp glow", [3]),
             (3, 0, 0x00, "shade", [4]), (0, 0, 0x55, "ghostly brick", [5]),
             (0, 0, 0x55, "brick, turned", [1 | 4 << 13]), (0, 0, 0x55, "hole", [6]),
             (0, 0, 0x00, "wall behind", [7]), (0, 0, 0x00, "wall lamp", [8]),
             (0, 0, 0x00, "brick behind", [1]), (0, 0, 0x55, "unseen wall", [0])]
    return tileset_file([(flags, fg, mask, [], comment, frames) for flags, fg, mask, comment, frames in tiles])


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
        if name == "vault2" and x == 1 and 1 <= y <= 6:
            # A low niche at the den's west end, by the way back, as wide as a player: its brick roof
            # stops the spider's leaps at its mouth, so that a player who walks west from it while it
            # is in the air is not cornered at the wall under it, and strikes it from there.
            return c([1])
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
    sheet_w, _, sheet_px = image_row(images)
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
