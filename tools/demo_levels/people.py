"""People and portable props. The demo person: one image per pose and weapon pose, 24 x 40 pixels
with the feet at the bottom. Its position is one pixel above the feet (the local bounds reach one
pixel below it), so it stands on a floor at its position's pixel row plus one. Its tinted copies
(arena_tint) dress the arena's people."""

import math

from .layout import TILE
from .pixels import TRANSPARENT, blob_image, pixel, shade
from .sprite_format import box, sprite_with_frames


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


ATTACK_POSES = ("attack", "jump_attack", "duck_attack")


def person_image(pose, weapon, blade=True):
    """24 x 40: a figure; pose shifts legs and arms, weapon 0 none, 1 a drawn sword, 2 carrying.
    Without blade the drawn sword is left to a layer over the figure (the player's sword kinds)."""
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
    if weapon == 1 and pose in ATTACK_POSES:
        # A swing: the arm and the blade out level in front, and the blade's sweep as a pale arc
        # at its tip, so that a blow reads as one (the attack showed the sword held as at rest).
        # Without blade the level blade is the sword layer's (the player's sword kinds).
        for x in range(15, 18):
            put(x, top + 13, pixel(240, 200, 160))
        if blade:
            for x in range(17, 24):
                for y in (top + 12, top + 13):
                    put(x, y, pixel(200, 200, 220))
        for y in range(top + 6, top + 20):
            if abs(y - top - 12.5) > 1:
                put(22 if abs(y - top - 12.5) < 5 else 21, y, pixel(235, 235, 255))
    elif weapon == 1 and blade:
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
