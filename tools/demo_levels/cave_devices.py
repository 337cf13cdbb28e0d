"""Level devices in the demo map's cave: a three-floor elevator, a lever and the grate it opens, a
moving platform on its track, a spear trap, a thorn bush and a tile slot; their places on the map
and their sprites."""

import math

from .layout import CAVE_WALL, CAVE_X, MIN_ZONE_W
from .pixels import TRANSPARENT, blob_image, shade
from .sprite_format import layered_sprite


# Tags appended to the demo map's tags (after the game-start ones) and the cells that carry them:
# (x, y, layer) -> tag text. The elevator "L" runs at the cave's east end, in the column LIFT_X and the next: doors
# on layer 1 at rows 7, 5 and 3 (floors 0, 1, 2) in the first, the cabin floor level with floor 0 at row 9, resting
# on the rock at row 10 before the first call, the call button outside on layer 0 in the column west of the door.
# The cabin is two columns wide, so that its rider stands beside the door at its button: on floor 0 it goes up to
# floor 1, there up to floor 2, there down to floor 0. The shaft's sides hold the rider in the cabin. The cabin and
# its doors are on the layer in front of the player's, where a player walking by is drawn behind them: in the
# middle of the cave's room, on the way east, a player passing it went behind its cage, and the tile slot behind its
# cabin could hardly be seen. At the cave's end nobody passes it, and a player walks up to it to ride it.
# The moving platform's own cell also holds its track: east, then back and forth between the cave's fourth and
# sixth columns with a second's wait at each end, clear of the room's east wall. The tile puzzle: the sun tile lies by the lever; set in the slot
# "sun_slot" it opens the grate "sun_gate" just before the lever's grate (the demo level's handler
# "trigger_sun_slot").
LIFT_X = CAVE_X + MIN_ZONE_W - 5
DEVICE_PLACES = {
    (LIFT_X, 7, 1): "pelevatord:L:0",
    (LIFT_X, 5, 1): "pelevatord:L:1",
    (LIFT_X, 3, 1): "pelevatord:L:2",
    (LIFT_X, 9, 1): "pelevatorp:L",
    # The call button is named for its hint (the demo level's script).
    (LIFT_X - 1, 7, 0): "pelevatorbu:L:0:*lift_call",
    (LIFT_X + 1, 7, 1): "pelevatorbu:L:1",
    (LIFT_X + 1, 5, 1): "pelevatorbu:L:2",
    (LIFT_X + 1, 3, 1): "pelevatorbd:L:0",
    # The hole reaches under the lever; the lever is named for its hint (the demo level's script).
    (CAVE_X + 1, 7, 0): "plever:cave_gate:*cave_lever,to_depths",
    (CAVE_X + 6, 6, 0): "pvgrate:cave_gate",
    (CAVE_X + 3, 2, 0): "pmplatform,re1",
    (CAVE_X + 5, 2, 0): "rw1",
    # The spear trap and the thorn bush lie past the room's east wall, where the cave is high
    # enough to jump over them. (Under the grates, where the way is low, the trap was the first
    # thing a newcomer stepped on there, and it could only be passed by letting it strike first.)
    (CAVE_X + 10, 7, 0): "pstrap:u",
    (CAVE_X + 14, 7, 0): "ptbush",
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
    # The bush's box is where its thorns hurt: it holds the picture and no bare air above it (five
    # empty rows on top hurt a jump seen to clear the bush).
    out.append(layered_sprite("thorn_bush", 32, 19, (16, 18), [("idle", [[blob_image(
        32, 19, (50, 110, 40), (25, 60, 20),
        lambda x, y: math.hypot(x - 15.5, (y - 11) * 1.6) < 14 or (x + y + 5) % 7 == 0 and y >= 0)]])]))
    slot = {state: [[rect(16, 16, (60, 60, 70), colour)]] for state, colour in (("idle", (90, 90, 100)),
                                                                               ("off", (90, 90, 100)), ("on", (150, 120, 220)))}
    out.append(layered_sprite("tile_null", 16, 16, (8, 8), list(slot.items())))
    for tile, colour in (("tile_sun", (240, 200, 60)), ("tile_moon", (190, 200, 230))):
        out.append(layered_sprite(tile, 16, 16, (8, 8), [(state, [[disc(16, 16, colour, (90, 90, 100), 6)]])
                                                         for state in ("idle", "off", "on")]))
    return out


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
