"""People and horses of the meadow: two people who act ("smith", "villager"), one who only stands
("statue"), the black horse "blackie" and the two ends of its run ("horse_turn"), where it rears,
throws its rider off and turns; all on layer 0, row 7. Also the sprites of the horses, the
villager, the inferno's flames and the dust a horse raises."""

import math

from .layout import CAVE_X, SKY
from .people import people_sprites
from .pixels import TRANSPARENT, blob_image, disc_image, noise, pixel
from .sprite_format import box, q, sprite_with_frames, ui_sprite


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
