"""The arena "arena": skeletons, gladiators, the thief, Zurud, the crowd, an explosion and fires, and
the arena's map. The people are the demo person (person_image) tinted; the extra poses show one of
its own."""

import math
import os

from .formats import bitmap_bytes, map_file, write
from .layout import CAVE_WALL, HOLE, MIN_ZONE_H, TILE
from .meadow_riders import horse_sprite
from .people import ATTACK_POSES, PERSON_ANIMATIONS, arena_tint, person_frame, person_image
from .pixels import TRANSPARENT, curio_image, disc_image, noise, pixel, shade
from .player import RAVO_LAYERS, RIDER_POSES, ravo_overlay
from .sprite_format import box, q, sprite_with_frames, ui_sprite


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


# The axe fighters' sprites (their fighter type is "axe"). An axe fighter swings from 30 to 52 pixels
# off (its fight's range), where the person's swing reached 26: the axe skeleton came to its range
# and swung at the air there, a blow that never fell on a player who waited for it. Their pictures
# are wider, so that the long haft and its head show in the swing that reaches there: as wide on
# both sides of the figure's middle, and the sprite's bounds with them, since a figure facing left
# is drawn mirrored about its middle within those bounds.
AXE_FIGHTERS = ("axe_skeleton", "champion_axe_skeleton")
AXE_REACH = 54  # pixels in front of the middle: a target's middle 60 pixels off is struck
AXE_HALF_W = AXE_REACH + 2


def axe_image(image, pose):
    """The person image (24 wide, its middle at 12) in the middle of a picture 2 * AXE_HALF_W wide,
    with a long axe out level in front in a swing."""
    w, h, px = image
    wide = 2 * AXE_HALF_W
    left = AXE_HALF_W - 12
    out = [TRANSPARENT] * (wide * h)
    for y in range(h):
        out[y * wide + left:y * wide + left + w] = px[y * w:(y + 1) * w]
    if pose in ATTACK_POSES:
        top = 16 if pose == "duck_attack" else 0
        haft, head = pixel(120, 85, 45), pixel(205, 205, 220)
        tip = AXE_HALF_W + AXE_REACH  # the picture's column of the reach
        for x in range(left + 17, tip - 4):
            for y in (top + 12, top + 13):
                out[y * wide + x] = haft
        for x in range(tip - 8, tip):
            for y in range(top + 5, top + 21):
                if abs(y - top - 12.5) < 3 + (x - (tip - 8)):
                    out[y * wide + x] = head
    return wide, h, out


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
            image = (w, h, arena_tint(px, skin, coat, legs))
            axe = name in AXE_FIGHTERS
            # The axe shows in every swing: a skeleton swings with its weapon sheathed as well.
            body = image_index(axe_image(image, pose if weapon != 2 else "") if axe else image)
            f = person_frame(body, weapon, anim in ATTACK_POSES)
            if axe:
                f[0][0] = [-AXE_HALF_W, -39]
                if anim in ATTACK_POSES:
                    f[3] = [[[8, -28], [AXE_REACH, -28], [AXE_REACH, 0], [8, 0]]]
            # Only the heap of bones strikes from the ground: an axe skeleton lying beaten struck
            # the player who had beaten it, standing over its bones, a second after its fall.
            if anim == "fallen" and not axe:
                f[3] = [[[-14, -6], [14, -6], [14, 1], [-14, 1]]]
            if figure:
                crown = image_index(ravo_overlay("crown", pose in ("prone", "duck"))) if name == "zurud" else 0
                f[0] = [[-12, -39], body] + sum(([[-12, -39], crown if layer == "crown" else 0]
                                                 for layer in RAVO_LAYERS[1:]), [])
            frames.append(lowered_frame(f, drop))
        animations.append((anim, 1, frames))
    half = AXE_HALF_W if name in AXE_FIGHTERS else 12
    bounds = box(-half, -40 + drop, half, 1 + drop)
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

# The arena map's spawn tags and where they stand: (tag, x, y, layer). The gladiators, the thief
# and Zurud are named for the arena's script, which makes them onlookers of the player's fight. Layer 0 holds the crowd on
# its stands, where the player enters layer 1; the mounted skeleton rides between the stands (at
# the map's east end it was shut in by them).
# The onlookers all wait west of the way in, so the walk east to the axe skeleton is clear: a
# gladiator standing between them stopped the player at her body while the skeleton swung at the
# air beyond her. The two fires burn at the feet of the stands on the crowd's layer, where they
# light the sand but no fighter lands in them: on the sand a fire took two of the player's three
# hearts at a touch and again as the player fell back into it, so one jump ended the game.
ARENA_SPAWNS = [
    ("e0", 16, 8, 1), ("xgladiator:baqir:*baqir", 11, 8, 1), ("xgladiator:wahida:*wahida", 13, 8, 1),
    ("mskeleton:axe:_l:*axe_skeleton", 25, 8, 1), ("mskeleton::fallen:*bone_heap", 27, 8, 1),
    ("mskeleton::mounted", 21, 8, 0),
    ("xthief:*arena_thief", 5, 8, 1), ("xamani:_r:*arena_zurud", 3, 8, 1), ("xegg", 14, 8, 1), ("pfire", 8, 8, 0), ("pfire", 22, 8, 0),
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
