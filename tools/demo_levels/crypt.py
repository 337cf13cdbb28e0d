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
    """A 16 x 16 skull turned by `angle` about its vertical axis (0 facing the viewer), drawn as the
    round thing it is: its outline is the same from every side, and the eye sockets, the nose and the
    teeth move round it as it turns (seen from behind, the bare back of the head and its seam). A
    flat picture squashed by the turn was a thin grey line seen edge-on."""
    w, h = 16, 16
    bone = (232, 226, 204)
    dark = (40, 28, 30)
    radius = 6.3
    cx, cy = 7.5, 6.5
    px = []

    def facing(longitude):
        """Where a point of the face at `longitude` (radians from the front) is seen: its offset from
        the middle in pixels and how squarely it faces the viewer (at most 0 when turned away)."""
        a = longitude + angle
        return math.sin(a), math.cos(a)

    features = []  # (longitude, height from the middle, half width, half height)
    for side in (-1, 1):
        features.append((0.5 * side, 0.3, 1.6, 1.7))   # the eye sockets
    features.append((0.0, 3.0, 0.7, 0.9))              # the nose
    for y in range(h):
        for x in range(w):
            dx, dy = x + 0.5 - (cx + 0.5), y + 0.5 - (cy + 0.5)
            cranium = math.hypot(dx, dy) <= radius
            jaw = 3.5 <= dy <= 8.4 and abs(dx) <= 3.8 - max(0.0, dy - 6.5)
            if not (cranium or jaw):
                px.append(TRANSPARENT)
                continue
            # Lit from the upper left, rounded at the rim.
            light = 0.78 + 0.2 * (-dx - dy) / (2 * radius) - 0.25 * (math.hypot(dx, dy) / radius) ** 4
            c = shade(bone, max(0.45, min(1.05, light)))
            if math.hypot(dx, dy) > radius - 0.9 and cranium and not jaw:
                c = shade(bone, 0.55)
            for longitude, fy, hw, hh in features:
                s, front = facing(longitude)
                if front <= 0.15:
                    continue
                fx = s * (radius - 1.2)
                if ((dx - fx) / (hw * (0.45 + 0.55 * front))) ** 2 + ((dy - fy) / hh) ** 2 <= 1:
                    c = dark
            # The teeth: a row of dark gaps across the jaw, where the jaw faces the viewer.
            s, front = facing(0.0)
            if front > 0.15 and 5.8 <= dy <= 7.0:
                tooth = (dx - s * 2.5) / max(0.45, front)
                if abs(tooth) <= 3.2 and int(math.floor(tooth + 8)) % 2 == 0:
                    c = dark
            # Seen from behind: the seam down the back of the head.
            s, front = facing(math.pi)
            if front > 0.3 and dy < 2 and abs(dx - s * (radius - 1)) < 0.5:
                c = shade(bone, 0.6)
            px.append(pixel(*c))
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


# The point of Zuruv's picture at his position: a tile above it is the middle of his skulls' circle
# (two tiles round).
ZURUV_ORIGIN = (32, 24)


def zuruv_frame(index, w, h):
    """A frame of Zuruv placed with ZURUV_ORIGIN at his position, his whole body struck and
    strikable, burst block by block."""
    ox, oy = ZURUV_ORIGIN
    body = [[-ox + 1, -oy + 1], [w - ox - 1, -oy + 1], [w - ox - 1, h - oy], [-ox + 1, h - oy]]
    return [
        [[-ox, -oy], index],
        box(0, 0, w, h),
        box(-ox, -oy, w - ox, h - oy),
        [body],                                   # attack zone: the body
        [body],                                   # hit zone: the body
        [],                                       # no block zones
        [0, 0], [0, 0], [0, 0], [0, 0], [0, 0], [1, 0],  # missile, light, breathe, carry, attach, attack direction
        # Every 16-pixel block of the picture bursts, counted in blocks from his position.
        [box(-(ox // 16), -((oy + 15) // 16), (w - ox + 15) // 16, (h - oy + 15) // 16),
         [255] * (((w - ox + 15) // 16 + ox // 16) * ((h - oy + 15) // 16 + (oy + 15) // 16))],
    ]


def flying_skull_sprite():
    """(name, descriptor, sheet) of "flying_skull": the skull turning about its vertical axis
    ("rotate", the menu's selection mark too) and flying ("attack"); its second variant, gold, is
    the mage's unbreakable skull. Its whole body can be struck. It turns to and fro, its face
    always toward the viewer: turned all the way round, its back was a bare grey ball that did not
    read as a skull."""
    turns = [skull_image(a) for a in (0.0, 0.45, 0.85, 0.45, 0.0, -0.45, -0.85, -0.45)]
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

    def centaur(k, staff_up=False, spent=False):
        """Zuruv, 64 x 88 and facing right, his hooves on the floor: the horse's skeleton (legs,
        ribbed barrel, tail) behind, the rider's bones and violet cloak in front, the staff in his
        hand (raised, its orb lit, as he conjures; spent, his head bowed and his eyes and orb dark,
        as he rests after flinging his skulls). His position, which his skulls circle a tile
        above, is level with his chest: they circle round his head and shoulders and swoop down in
        front of him to a standing player's head, above a sword's swing."""
        w, h = 64, 88
        cloak = (96, 70, 130)
        px = [TRANSPARENT] * (w * h)

        def put(x, y, c):
            if 0 <= x < w and 0 <= y < h:
                px[y * w + x] = pixel(*c)

        def fill(shape, c, edge):
            for y in range(h):
                for x in range(w):
                    if shape(x, y):
                        inner = shape(x - 1, y) and shape(x + 1, y) and shape(x, y - 1) and shape(x, y + 1)
                        put(x, y, c if inner else edge)

        stride = 2 if k % 2 else -2
        legs = [(10, stride), (18, -stride), (36, stride), (44, -stride)]

        def leg(x, y):
            for lx, s in legs:
                t = (y - 58) / 30
                if 58 <= y < 86 and abs(x - lx - s * t) < (2.2 if y < 64 else 1.3):
                    return True
                if 85 <= y < 88 and abs(x - lx - s) < 2.5:
                    return True  # the hoof
            return False
        fill(leg, shade(bone, 0.85), rim)
        fill(lambda x, y: math.hypot((x - 28) / 22, (y - 50) / 10) < 1, shade(bone, 0.9), rim)  # barrel
        for rx in range(12, 46, 5):  # its ribs
            for y in range(43, 58):
                if math.hypot((rx - 28) / 22, (y - 50) / 10) < 0.92:
                    put(rx, y, rim)
        fill(lambda x, y: 38 <= y < 44 and 6 <= x < 50, bone, rim)  # the spine
        fill(lambda x, y: 3 <= x < 8 and 40 <= y < 64 and abs(x - 5 + (y - 40) / 12) < 1.5, shade(bone, 0.8), rim)
        # The rider: a cloaked torso rising from the front of the horse, the skull head on top.
        fill(lambda x, y: 40 <= x < 56 and 14 <= y < 46 and abs(x - 48) < 5 + (y - 14) / 5, cloak, shade(cloak, 0.6))
        bow = 4 if spent else 0
        fill(lambda x, y: math.hypot(x - 48 - bow // 2, (y - 8 - bow) * 1.1) < 6.5, bone, rim)  # head
        for ex in (46, 51):  # eye sockets, lit from within
            put(ex + bow // 2, 7 + bow, (60, 40, 60) if spent else (255, 120, 255))
            put(ex + bow // 2, 8 + bow, (40, 30, 40) if spent else (120, 40, 140))
        fill(lambda x, y: 45 + bow // 2 <= x < 52 + bow // 2 and 13 + bow <= y < 15 + bow and x % 2 == 0, rim, rim)
        fill(lambda x, y: 52 <= x < 60 and 24 <= y < 28, shade(bone, 0.9), rim)  # the arm to the staff
        top = 0 if staff_up else 10
        fill(lambda x, y: 59 <= x < 62 and top + 4 <= y < 84, (120, 90, 60), (70, 50, 30))  # the staff
        orb = (255, 150, 255) if staff_up else (80, 70, 90) if spent else (170, 110, 200)
        fill(lambda x, y: math.hypot(x - 60.5, y - top - 3) < 3.5, orb, shade(orb, 0.7))
        return w, h, px
    mage = [centaur(0), centaur(1), centaur(0, True), centaur(1, True)]
    # "rest" is the crypt script's: a while after his throws in which he conjures nothing.
    out.append(("skeletal_centaur_mage",) + ui_sprite(
        "skeletal_centaur_mage",
        [("walk", [mage[0:2]]), ("idle", [[mage[0]]]), ("conjure_skull", [mage[2:4]]),
         ("launch_skulls", [[mage[0], mage[2]]]), ("rest", [[centaur(0, spent=True)]])],
        frame_fn=zuruv_frame, sprite_bounds=box(-ZURUV_ORIGIN[0], -ZURUV_ORIGIN[1], 64 - ZURUV_ORIGIN[0],
                                                   88 - ZURUV_ORIGIN[1])))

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
# The rows of the rooms above (the hall, the nave) and of the serpent's pit below them: each a band
# of MIN_ZONE_H rows, so that the view of either, as tall as a zone may be, never reaches the other.
PIT_TOP = MIN_ZONE_H
PIT_FLOOR = PIT_TOP + 10


def crypt_map_bytes():
    """The crypt, 126 x 40 on one layer, in two bands of 20 rows. Above (rows 0 to 19), the hall
    (x below 32) and the mage's nave (63 to 93), their brick floor at row 12, with solid brick
    between them; the watcher's vault (94 on, all 40 rows, its floor at row 12) beyond the nave's
    pillar (from the ceiling to row 8). Below (rows 20 to 39, x below 94), the serpent's pit: its
    room from x 33 to 61, rows 22 to 29, its floor at row 30, and brick all round. Each room is a
    zone of its own, the pit's the whole lower band. The camera never shows a map's outermost cells
    nor its two bottom rows, so the walls, ceiling and floor reach into the cells it shows. Beyond
    each end wall lie CRYPT_MARGIN more columns of brick, in the room's zone: the bone serpent
    starts each leap 7 cells to one side of the player, through walls, and a leap begun outside the
    map would leave it there for good. All the brick is drawn in front of the entities, so that the
    serpent passing through it is hidden in the stone. The columns above are counted from the
    hall's outer wall, CRYPT_MARGIN columns into the map.

    The serpent's leaps are aimed over the player wherever the player is: from the hall and the
    nave too, but they rise 4 rows from where it rose, half a row over the pit's floor, and so keep
    to the lower band, in the brick under those rooms. They never reach a player there nor take
    the serpent out of its pit, and the view of a room never shows another room's zone, which it
    would draw black (with the pit's zone just under the rooms' floors, their views showed black
    below them, and the pit's view black where it reached the rooms).

    Ladders join the bands (crouch on the top, "pit_way_down", or the foot, "pit_way_up"): from
    the hall's east end to the pit's floor eleven columns east and, once the serpent has fallen,
    from the pit's east end up to the nave's way in ("nave_way_up", "nave_way_down"). The ladders'
    ends in the rooms' east ends lie against their walls, where a player walking east stops. The pit's
    foot of the first lies beyond every leap aimed from the hall (a leap reaches 7 columns and a
    skull's half past the player). Any way down through the heights the leaps pass at (steps, a
    ledge, a drop) met the bones aimed over the player coming down: a still player has a bone
    passing overhead at every moment."""
    tags = ["", "e0", "mbserpent:*serpent", "mscmage:*zuruv", "@spawn:watcher()", "npc:gladiator:knight", "bosses_hint",
            "pit_way_down", "pit_way_up", "nave_way_up", "nave_way_down"]
    zones = ["", "crypt_hall", "serpent_pit", "mage_nave", "watcher_vault"]
    width, height = 126, 2 * MIN_ZONE_H
    hall_end, nave_start, vault_start = 32, 63, 94
    room_floor = 12

    def zone_at(x, y):
        if x >= vault_start:
            return 4
        if y >= PIT_TOP:
            return 2
        return 1 if x < (hall_end + nave_start) // 2 else 3

    def open_at(x, y):
        """Whether a cell is open space (else brick)."""
        if x <= 1 or x >= width - 2 or y <= 1:
            return False
        if y >= PIT_TOP:
            return hall_end < x < nave_start - 1 and PIT_TOP + 2 <= y < PIT_FLOOR
        if y >= room_floor or hall_end <= x < nave_start:
            return False
        return not (x == vault_start and y <= 8)

    cells = [([], [], 0, 0)]
    brick = {z: len(cells) + z - 1 for z in range(1, 5)}
    cells += [([BRICK_IN_FRONT], [], 0, z) for z in range(1, 5)]
    # The open spaces, the tagged places among them, show the stone wall behind them.
    air = {z: len(cells) + z - 1 for z in range(1, 5)}
    cells += [([CAVE_WALL], [], 0, z) for z in range(1, 5)]
    # The hall is bare: a few steps past the way in, its hint (6) tells where the bosses wait. The
    # knight (5) waits in the hall before its east wall, where he calls out as the player arrives
    # and the player sees him: called out from the pit, his words were said out of the player's view
    # (which shows the player's zone alone) or held the player at the pit's edge.
    # The serpent (2) rises from the pit's floor east of the ladder's foot: its first three leaps,
    # made before it aims at anyone, go on east from there, away from where the ladder comes out.
    # Zuruv (3) stands a row higher than the rest: his position is his chest (ZURUV_ORIGIN), his
    # hooves on the floor.
    places = {1: (3, 11), 2: (45, PIT_FLOOR - 1), 3: (63, 10), 4: (102, 11), 5: (26, 11), 6: (6, 11)}
    # The ladders: (x, the row above the floor) of each end, with its tag.
    ladders = {7: (31, room_floor - 1), 8: (42, PIT_FLOOR - 1), 9: (61, PIT_FLOOR - 1), 10: (nave_start, room_floor - 1)}
    at = {}
    for i, (x, y) in list(places.items()) + list(ladders.items()):
        at[(x, y)] = len(cells)
        cells.append(([CAVE_WALL], [], i, zone_at(x, y)))

    # The floor under the entry, the way back up into the depths, shows the hole; so does the floor
    # under each end of the ladders.
    holes = {}
    for x, y in [places[1]] + list(ladders.values()):
        holes[(x, y + 1)] = len(cells)
        cells.append(([HOLE], [], 0, zone_at(x, y + 1)))

    def layer0(mx, y):
        x = mx - CRYPT_MARGIN
        if (x, y) in holes:
            return holes[(x, y)]
        if (x, y) in at:
            return at[(x, y)]
        return air[zone_at(x, y)] if open_at(x, y) else brick[zone_at(x, y)]

    return map_file("demo", tags, zones, cells, width + 2 * CRYPT_MARGIN, height, (layer0,))


def write_crypt_data(root):
    write(os.path.join(root, "maps", "crypt.map"), crypt_map_bytes())
    for name, descriptor, (w, h, px) in crypt_sprites():
        write(os.path.join(root, "bitmaps", "sprites", name + ".diffuse.bitmap"), bitmap_bytes(w, h, px))
        write(os.path.join(root, "sprites", name + ".tallow_sprite"), descriptor.encode())
