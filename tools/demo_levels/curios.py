"""The curios level "curios" (a hall and its yard) and the sprites of jars, chests, the ghost,
lights, hazards and scenery."""

import math
import os

from .formats import bitmap_bytes, map_file, write
from .layout import CAVE_WALL, HOLE, MIN_ZONE_H, MIN_ZONE_W, SHAFT_SIDE, SKY, TILE, UNSEEN_WATER, WALL_HOOK
from .people import HEAD_ABOVE_CELL_MIDDLE
from .pixels import TRANSPARENT, curio_image, pixel, shade
from .sprite_format import box, box_polygon, still_frame, ui_sprite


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
