"""The player "ravo" (the demo person with its shirts, swords and other layers), its pony tail, the
status bar and the item icons."""

import math

from .people import PERSON_ANIMATIONS, person_frame, person_image
from .pixels import TRANSPARENT, disc_image, pixel, shade
from .sprite_format import box, sprite_with_frames, ui_sprite


# The layers of "ravo" after its body, each with the image it places (an index into RAVO_OVERLAYS).
RAVO_SHIRTS = ["orange_shirt", "black_shirt", "white_shirt", "black_crop_top", "blue_crop_top"]
RAVO_LAYERS = (["body"] + RAVO_SHIRTS
               + [p + k for k in ("hsword", "csword", "msword", "sword", "asword") for p in ("back_", "mid_", "front_")]
               + ["sheath", "back_scabbard", "shield", "mid_shield", "rear_shield", "crown", "bandages"])
SHIRT_COLOURS = {"orange_shirt": (230, 130, 40), "black_shirt": (30, 30, 35), "white_shirt": (235, 235, 235),
                 "black_crop_top": (45, 40, 50), "blue_crop_top": (60, 110, 220)}
SWORD_COLOURS = {"hsword": (255, 240, 150), "csword": (150, 40, 160), "msword": (90, 200, 255),
                 "sword": (200, 200, 220), "asword": (120, 220, 120)}


SWORD_GRIP, SWORD_POMMEL = (90, 55, 30), (230, 190, 60)


def ravo_overlay(layer, low, drawn=False, attacking=False):
    """24 x 40: what one equipment layer adds to the figure (transparent elsewhere). The sword is
    one picture in the front layer of its kind: held upright in the hand while drawn, its hilt out
    of the sheath at the hip otherwise, and out level in front in a swing (the body's picture draws
    the blade's sweep); the back and middle layers of a kind stay empty."""
    w, h = 24, 40
    px = [TRANSPARENT] * (w * h)
    top = 16 if low else 0

    def rect(x0, y0, x1, y1, c):
        for y in range(max(0, top + y0), min(h, top + y1)):
            for x in range(max(0, x0), min(w, x1)):
                px[y * w + x] = c

    if layer in SHIRT_COLOURS:
        c = SHIRT_COLOURS[layer]
        rect(7, 9, 17, 18 if "crop" in layer else 24 - top // 2, pixel(*c))
    elif layer.startswith("front_") and layer.endswith("sword"):
        c = SWORD_COLOURS[layer.split("_", 1)[1]]
        guard = shade(c, 0.7)
        if attacking:
            # Out level in front in a swing: the blade from the fist, the grip and the cross-guard.
            rect(18, 12, 24, 14, pixel(*c))
            rect(17, 11, 18, 15, pixel(*guard))
            rect(15, 12, 17, 14, pixel(*SWORD_GRIP))
        elif drawn:
            # Upright in the hand beside the body: a pointed blade with a lit edge, the cross-guard,
            # the grip in the fist and the pommel under it.
            rect(19, 2, 21, 15, pixel(*c))
            rect(20, 3, 21, 15, pixel(*shade(c, 1.2)))
            rect(19, 1, 20, 2, pixel(*c))
            rect(16, 15, 24, 16, pixel(*guard))
            rect(19, 16, 21, 19, pixel(*SWORD_GRIP))
            rect(18, 17, 19, 19, pixel(240, 200, 160))
            rect(19, 19, 21, 20, pixel(*SWORD_POMMEL))
        else:
            # Sheathed at the hip: the cross-guard on the sheath's mouth, the grip and the pommel.
            rect(2, 18, 8, 19, pixel(*guard))
            rect(4, 15, 6, 18, pixel(*SWORD_GRIP))
            rect(4, 14, 6, 15, pixel(*SWORD_POMMEL))
    elif layer.endswith("sword"):
        pass
    elif layer == "sheath":
        rect(4, 19, 6, 31, pixel(110, 70, 40))
        rect(4, 30, 6, 31, pixel(*SWORD_POMMEL))
    elif layer in ("shield", "mid_shield", "rear_shield"):
        x0 = {"shield": 17, "mid_shield": 1, "rear_shield": 5}[layer]
        rect(x0, 12, x0 + 6, 22, pixel(150, 110, 60) if layer == "shield" else pixel(120, 90, 50))
        rect(x0 + 2, 15, x0 + 4, 19, pixel(230, 200, 80))
    elif layer == "crown":
        rect(8, 0, 16, 3, pixel(240, 200, 40))
        for x in (8, 11, 14):
            rect(x, -1, x + 2, 0, pixel(240, 200, 40))
    elif layer == "bandages":
        rect(7, 2, 17, 4, pixel(250, 250, 250))
        rect(7, 13, 17, 15, pixel(250, 250, 250))
    return w, h, px


# The rider's states that a horse sets besides "ride" and "ride_canter" (at a walk or trot, and in
# the air), each shown as the person's "ride" pose. A rider whose sprite lacks them vanishes while
# the horse trots.
RIDER_POSES = {"ride_slow": "ride", "ride_jump0": "ride", "ride_jump1": "ride", "ride_jump2": "ride"}


def ravo_sprite():
    """(name, descriptor, sheet) of the player "ravo": the person's animations and five weapon
    poses, one placement per layer of RAVO_LAYERS, the pony tail hanging from its attach point."""
    images = []
    index_of = {}

    def image_index(image):
        key = tuple(image[2])
        if key not in index_of:
            images.append(image)
            index_of[key] = len(images)
        return index_of[key]

    animations = []
    for anim in PERSON_ANIMATIONS + list(RIDER_POSES):
        frames = []
        attacking = anim in ("attack", "jump_attack", "duck_attack")
        low = anim in ("duck", "duck_defend", "duck_attack", "pray", "bed", "prone", "hit")
        for weapon in (0, 0, 1, 1, 2):
            body = image_index(person_image(RIDER_POSES.get(anim, anim), weapon, blade=False))
            f = person_frame(body, weapon, attacking)
            placements = [[-12, -39], body]
            for layer in RAVO_LAYERS[1:]:
                placements += [[-12, -39],
                               0 if anim == "invisible"
                               else image_index(ravo_overlay(layer, low, weapon == 1, attacking and weapon == 1))]
            f[0] = placements
            if anim == "invisible":
                f[10] = [0, 0]  # no pony tail on an invisible player
            frames.append(f)
        animations.append((anim, 1, frames))
    descriptor, sheet_data = sprite_with_frames("ravo", box(-12, -40, 12, 1), animations, images, 5, RAVO_LAYERS)
    return ("ravo", descriptor, sheet_data)


def pony_tail_sprite():
    """Links of four sizes (variants 0-3), five frames each (the link's direction), "idle", "bg"
    (a darker outline behind) and "invisible"."""
    def link(variant, frame, bg):
        r = [3.0, 2.5, 2.0, 1.5][variant] + (0.8 if bg else 0)
        ang = (frame * 128 - 256) / 512 * math.pi
        cx, cy = 3.5 + math.cos(ang) * 0.8, 3.5 + math.sin(ang) * 0.8
        return disc_image(8, 8, r, (70, 40, 20) if bg else (140, 80, 40), cx, cy)
    blank = (8, 8, [TRANSPARENT] * 64)
    return ui_sprite("pony_tail", [
        ("idle", [[link(v, f, False) for f in range(5)] for v in range(4)]),
        ("bg", [[link(v, f, True) for f in range(5)] for v in range(4)]),
        ("invisible", [[blank] * 5 for _ in range(4)]),
    ])


STATUS_LOOK_COLOURS = [(40, 50, 90), (110, 30, 30), (60, 20, 70), (30, 80, 110)]  # plain, combat, cursed, breath


def status_bar_sprite():
    def piece(kind, look):
        w, h = 16, 16
        base = STATUS_LOOK_COLOURS[look]
        px = []
        for y in range(h):
            for x in range(w):
                c = shade(base, 1.25 - y * 0.03)
                edge = (kind == "left" and x < 2) or (kind == "right" and x >= 14) or y < 1
                px.append(pixel(*(shade(c, 1.6) if edge else c)))
        return w, h, px
    return ui_sprite("status_bar", [(k, [[piece(k, d)] for d in range(4)]) for k in ("left", "center", "right")])


def half_heart_sprite():
    """6 x 12 half hearts; direction bit 0 the right half, bit 1 lit."""
    colours = {"red": (220, 30, 40), "gold": (240, 190, 40), "gold_quarter": (200, 160, 60)}

    def half(colour, right, lit):
        w, h = 6, 12
        px = [TRANSPARENT] * (w * h)
        for y in range(h):
            for x in range(w):
                hx = x if right else 5 - x  # distance from the heart's middle
                inside = (y < 6 and math.hypot(hx - 2.5, y - 3.5) <= 3.0) or (y >= 6 and hx <= 5 - (y - 5))
                if inside:
                    c = colour if lit else shade(colour, 0.3)
                    px[y * w + x] = pixel(*c)
        return w, h, px
    return ui_sprite("half_heart12", [(name, [[half(c, d & 1, d & 2)] for d in range(4)])
                                      for name, c in colours.items()])


def status_icon_sprites():
    out = []
    xp = ui_sprite("xp", [("idle", [[disc_image(10, 10, 3, (90, 90, 110))], [disc_image(10, 10, 4, (120, 240, 255))]])])
    out.append(("xp",) + xp)
    select = [TRANSPARENT] * (32 * 32)
    for i in range(32):
        for t in (0, 1, 30, 31):
            select[t * 32 + i] = pixel(255, 255, 255)
            select[i * 32 + t] = pixel(255, 255, 255)
    out.append(("item_select",) + ui_sprite("item_select", [("idle", [[(32, 32, select)]])]))
    # The lantern's icon is the lantern prop's own sprite (curio_sprites).
    items = {"apple": (200, 40, 40), "key_red": (220, 60, 60),
             "sword": (200, 200, 220), "shield": (150, 110, 60), "crown": (240, 200, 40),
             "orange_shirt": (230, 130, 40), "black_shirt": (30, 30, 35)}
    for name, c in items.items():
        out.append((name,) + ui_sprite(name, [("idle", [[disc_image(24, 24, 9, c)]])]))
    potions = {"potion_ghoul": (120, 200, 120), "potion_might": (230, 80, 40), "potion_protection": (90, 140, 230),
               "potion_fire_resistance": (250, 150, 30), "potion_infravision": (200, 60, 220),
               "potion_speed": (250, 240, 80), "potion_breath": (120, 220, 250),
               "potion_fly_repellant": (150, 120, 80)}
    for name, c in potions.items():
        frames = []
        for f in range(14):
            w, h = 12, 16
            px = [TRANSPARENT] * (w * h)
            level = max(0, 12 - f) if f < 12 else (1 if f == 12 else 0)  # how full the flask looks
            for y in range(h):
                for x in range(w):
                    if 3 <= y < 16 and math.hypot(x - 5.5, y - 10) <= 5.5 or (4 <= x < 8 and y < 4):
                        full = (15 - y) <= level
                        px[y * w + x] = pixel(*(c if full else (60, 60, 70)))
            frames.append((w, h, px))
        out.append((name,) + ui_sprite(name, [("status", [frames])]))
    return out


def player_sprites():
    return ([ravo_sprite(), ("pony_tail",) + pony_tail_sprite(), ("status_bar",) + status_bar_sprite(),
             ("half_heart12",) + half_heart_sprite()] + status_icon_sprites())
