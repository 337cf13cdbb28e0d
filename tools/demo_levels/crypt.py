"""The crypt "crypt": three bosses, each in a zone of its own. The bone serpent leaps in the pit,
where a knight takes it on, the skeletal centaur mage walks into its nave and the watcher sleeps in
its vault; the player enters at "e0" in the hall at the left. Also the flying skull the menu
shows."""

import math
import os

from .formats import bitmap_bytes, map_file, write
from .layout import BRICK_IN_FRONT, CAVE_WALL, HOLE, MIN_ZONE_H
from .pixels import TRANSPARENT, curio_image, pixel, shade
from .sprite_format import box, ui_sprite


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
