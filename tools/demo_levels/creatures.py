"""Sprites of creatures and monsters: frogs, fish, moths, gas clouds, spiders, hives, wasps and their
kin."""

import math

from .pixels import TRANSPARENT, blob_image, pixel, shade
from .sprite_format import box, ui_sprite


def standing_frame(image, w, h, drop=0, bites=True):
    """A frame standing on its position (its feet one pixel below it, or drop pixels further down),
    its body to be hit, a bite in front (unless bites is false) and a mouth to spit from."""
    top = -(h - 1) + drop
    left = -(w // 2)
    mid = (top - drop) // 2 + drop
    return [
        [[left, top], image],
        box(0, 0, w, h),
        box(left, top, w + left, 1 + drop),
        [[[0, mid], [w + left + 6, mid], [w + left + 6, drop], [0, drop]]] if bites else [],  # the bite in front
        [[[left, top], [w + left, top], [w + left, 1 + drop], [left, 1 + drop]]],  # the body
        [],
        [w + left, mid], [0, mid], [0, top + 2], [0, mid], [0, drop], [0, drop],
        [box(0, 0, 0, 0), []],
    ]


def creature_sprite(name, w, h, colour, rim, animations, shape, drop=0, biting=None, limbs=None):
    """One sprite of a creature: for each (animation, frame count), frames of the shape drawn with
    the frame's number (so that each state and frame looks a little different); drop moves the
    feet that many pixels below the position; biting, when given, names the only frame numbers
    (counted from 0 over all animations) that bite; limbs, when given, is (colour, limb(x, y, k)):
    the pixels of the shape where limb holds are drawn in that colour (a leg a pixel wide is all
    rim, too dark to show against a dark wall)."""
    anims = []
    index = 0
    for anim, count in animations:
        row = []
        for f in range(count):
            k = index + f
            w_, h_, px = blob_image(w, h, shade(colour, 0.9 + 0.2 * (k % 3) / 2), rim,
                                    lambda x, y, k=k: shape(x, y, k))
            if limbs:
                limb_colour, limb = limbs
                px = [pixel(*limb_colour) if p != TRANSPARENT and limb(i % w, i // w, k) else p
                      for i, p in enumerate(px)]
            row.append((w_, h_, px))
        index += count
        anims.append((anim, [row]))
    return (name,) + ui_sprite(name, anims, frame_fn=lambda i, fw, fh: standing_frame(
                                   i, fw, fh, drop, biting is None or i - 1 in biting),
                               sprite_bounds=box(-(w // 2), -(h - 1) + drop, w - w // 2, 1 + drop))


def creature_sprites():
    """(name, descriptor, sheet) of the creatures and monsters, with the animations their states
    show, and of the missiles and the particle they throw."""
    def blob(w, h, wobble=1.0):
        def shape(x, y, k):
            cx, cy = (w - 1) / 2, (h - 1) / 2 + 0.5 * math.sin(k)
            return math.hypot((x - cx) / (w / 2), (y - cy) / (h / 2 - wobble * 0.3 * (k % 2))) < 1
        return shape

    def legged(w, h):
        def shape(x, y, k):
            body = math.hypot((x - w / 2) / (w / 2.4), (y - h / 2) / (h / 3)) < 1
            legs = y >= h / 2 and any(abs(x - lx - (k % 2)) < 1.2 for lx in range(2, w - 1, max(3, w // 5)))
            return body or legs
        return shape

    def eight_legged(w, h):
        """A small body with four thin legs a side fanning out from it, the frames alternating
        their angles. (Drawn legged, a small spider's legs stood so close that they merged into one
        block under its body, and it showed as a legless lump.)"""
        def shape(x, y, k):
            cx, cy = (w - 1) / 2, (h - 1) / 2 - 0.5
            if math.hypot((x - cx) / (w / 4), (y - cy) / (h / 4)) < 1:
                return True
            dx, dy = x - cx, y - cy
            for i in range(4):
                a = math.radians(-40 + 32 * i + (6 if (k + i) % 2 else -6))
                ux, uy = math.cos(a) * (1 if dx >= 0 else -1), math.sin(a)
                if dx * ux + dy * uy > 0 and abs(dx * uy - dy * ux) < 0.6 and math.hypot(dx, dy) < w / 2:
                    return True
            return False
        return shape

    def on_segment(x, y, a, b, width=0.6):
        """Whether (x, y) lies within width of the segment from a to b."""
        (ax, ay), (bx, by) = a, b
        lx, ly = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * lx + (y - ay) * ly) / (lx * lx + ly * ly)))
        return math.hypot(x - ax - t * lx, y - ay - t * ly) < width

    def jointed_legs(x, y, k, legs):
        """Thin legs, each a (hip, knee, foot) drawn a pixel wide from the hip to the knee and on to
        the foot; the frames lift every other foot a pixel, in turn. The feet stand at least 3
        pixels apart, so that each leg shows on its own."""
        for i, (hip, knee, (fx, fy)) in enumerate(legs):
            foot = (fx, fy - (k + i) % 2)
            if on_segment(x, y, hip, knee) or on_segment(x, y, knee, foot):
                return True
        return False

    def scorpion(w, h):
        """(shape, limbs) of a low body on four thin jointed legs (the near side's; the far side's
        stand behind them), a pincer held forward and the tail curled up over its back to the
        sting. (Drawn legged, its six legs 3 pixels wide at 4 pixels apart merged into one comb
        under the body.)"""
        cx, cy, ground = w / 2 - 0.5, h - 6.5, h - 1
        legs = [((cx + d, cy + 1.5), (cx + d * 1.45, cy - 0.5), (cx + d * 1.8, ground))
                for d in (-4.5, -1.5, 1.5, 4.5)]
        tail = [(cx - 6, cy), (cx - 8.5, cy - 2), (cx - 9, cy - 5), (cx - 7, cy - 7.5), (cx - 4.5, cy - 7.5)]
        def body(x, y):
            return math.hypot((x - cx) / 6.5, (y - cy) / 2.6) < 1 or math.hypot(x - cx - 9.5, y - cy + 2.5) < 1.6
        def limbs(x, y, k):
            return not body(x, y) and (jointed_legs(x, y, k, legs)
                                       or on_segment(x, y, (cx + 6, cy), (cx + 8.5, cy - 1.5), 0.7)
                                       or any(on_segment(x, y, a, b, 0.9) for a, b in zip(tail, tail[1:]))
                                       or on_segment(x, y, tail[-1], (cx - 3.5, cy - 5.5), 0.6))
        return (lambda x, y, k: body(x, y) or limbs(x, y, k)), limbs

    def crab(w, h):
        """(shape, limbs) of a wide shell on three thin jointed legs a side splaying out to the
        ground, and two claws raised beside it. (Drawn legged, its legs 3 pixels wide at 4 pixels
        apart merged into one comb under the shell.)"""
        cx, cy, ground = (w - 1) / 2, h - 7.5, h - 1
        side = [((-2.5, 2.5), (-3.5, 4.5), -3.5), ((-4, 1.5), (-6, 3), -6.5), ((-5, 0.5), (-8, 1), -9.5)]
        legs = [((cx + s * hx, cy + hy), (cx + s * kx, cy + ky), (cx + s * fx, ground))
                for s in (-1, 1) for (hx, hy), (kx, ky), fx in side]
        def body(x, y):
            return (math.hypot((x - cx) / 5.5, (y - cy) / 3) < 1
                    or any(math.hypot(x - cx - s * 6.5, y - cy + 3) < 1.8 for s in (-1, 1)))  # the claws
        def limbs(x, y, k):
            return not body(x, y) and (jointed_legs(x, y, k, legs)
                                       or any(on_segment(x, y, (cx + s * 4, cy - 1), (cx + s * 5.5, cy - 2.5), 0.6)
                                              for s in (-1, 1)))
        return (lambda x, y, k: body(x, y) or limbs(x, y, k)), limbs

    def crouching(w, h, crouch):
        """Legged, but in the frames of crouch (frame number: pixels) the body squats that much
        lower and wider on splayed legs: the stone spider's wind-up before it leaps."""
        def shape(x, y, k):
            d = crouch.get(k, 0)
            if d == 0:
                return legged(w, h)(x, y, k)
            cy = h / 2 + d
            body = math.hypot((x - w / 2) / (w / 2.4 + d), (y - cy) / (h / 3 - d / 3)) < 1
            legs = y >= cy and any(abs(x - lx - (lx - w / 2) * (y - cy) / h) < 1.4 for lx in range(2, w - 1, max(3, w // 5)))
            return body or legs
        return shape

    def spiky(w, h):
        def shape(x, y, k):
            a = math.atan2(y - h / 2, x - w / 2)
            r = (min(w, h) / 2 - 1) * (0.75 + 0.25 * abs(math.sin(4 * a + k * 0.3)))
            return math.hypot(x - w / 2, y - h / 2) < r
        return shape

    c = creature_sprite
    scorpion_shape, scorpion_limbs = scorpion(24, 14)
    crab_shape, crab_limbs = crab(20, 12)
    frog = [("idle", 1), ("jump", 1), ("fall", 1), ("land", 1), ("jump0", 1), ("jump1", 1), ("jump2", 1)]
    return [
        c("frog_green", 16, 12, (90, 170, 70), (40, 90, 30), frog, blob(16, 12)),
        c("glowfish", 16, 10, (250, 230, 90), (170, 140, 30), [("swim", 2)], blob(16, 10)),
        # 28 pixels tall in a pool one cell (32 pixels) deep, placed at the cell's middle: its
        # feet 13 pixels lower keep all of it under the water.
        c("dopefish_original_size", 40, 28, (90, 160, 90), (40, 90, 40), [("swim", 2), ("snap", 2)], blob(40, 28), 13),
        c("moth", 10, 8, (230, 220, 160), (140, 130, 90), [("fly", 2)], blob(10, 8, 3)),
        c("yellow_cloud", 48, 40, (220, 220, 60), (150, 150, 20),
          [("appear", 4), ("idle", 2), ("disappear", 4)], blob(48, 40, 4)),
        # Pale against the caves' dark walls, so that a spider on the ceiling is seen before it drops
        # (dark, it was found only once it hung on its white thread).
        c("spider", 16, 12, (175, 150, 170), (70, 45, 65), [("crawl", 2), ("hang", 1), ("walk", 2)],
          eight_legged(16, 12)),
        c("hive", 20, 24, (200, 160, 70), (120, 90, 30), [("closed", 1), ("idle", 1)], blob(20, 24)),
        c("red_wasp", 12, 10, (200, 60, 40), (90, 30, 20), [("fly", 2)], blob(12, 10, 2)),
        c("fly", 6, 6, (40, 40, 40), (10, 10, 10), [("fly", 2)], blob(6, 6, 2)),
        c("lurker", 24, 20, (110, 80, 120), (60, 40, 70),
          [("idle", 1), ("blink", 5), ("rise", 2), ("attack", 2), ("sink", 2)], blob(24, 20)),
        c("shroom_hopper", 16, 18, (200, 80, 80), (110, 40, 40),
          # "jump" is shown in the tick the hop starts, before its speed picks jump0-jump2.
          [("idle", 1), ("prejump", 2), ("jump", 1), ("jump0", 1), ("jump1", 1), ("jump2", 1), ("land", 1),
           ("explode", 4)],
          blob(16, 18)),
        c("mini_slime_green", 14, 10, (90, 200, 90), (40, 110, 40),
          [("hang", 1), ("drop", 2), ("fall", 1), ("land", 2), ("idle", 1), ("launch", 2), ("jump", 1)], blob(14, 10, 2)),
        c("urchin", 16, 16, (70, 50, 110), (30, 20, 60), [("walk", 2), ("grow", 2), ("big", 2)], spiky(16, 16)),
        c("spitter", 16, 20, (90, 150, 60), (40, 80, 30), [("idle", 1), ("prepare", 2), ("attack", 3)], blob(16, 20)),
        # A spore placed on the map keeps an empty state while it drifts: its look is the animation of
        # that empty name.
        c("gas_spore", 12, 12, (210, 200, 80), (130, 120, 40), [("", 2), ("idle", 1), ("explode", 4)],
          blob(12, 12, 2)),
        c("wandering_shade", 16, 32, (120, 120, 160), (60, 60, 90), [("walk", 2), ("grow", 2)], blob(16, 32)),
        c("scorpion", 24, 14, (170, 110, 50), (90, 55, 20), [("idle", 1), ("walk", 2), ("attack", 7)],
          scorpion_shape, limbs=((150, 95, 45), scorpion_limbs)),
        # The statue is placed 16 pixels above the middle of its cell, a cell above the floor: its
        # feet lie 64 pixels below its position, on the floor under the cell below. The cracks it
        # bursts stone shards from as it wakes lie up to 52 pixels below its position, so all of
        # them open above the floor, which then stops the shards.
        # Before each leap ("launch") it squats on splayed legs, deeper in the second frame; landing
        # shows the launch frames backwards, and only that deepest squat bites: it strikes as it
        # comes down, and the moment after, on the ground, is the player's to strike back (it bit
        # for all of its landing, and a blow struck at it then cost the striker a knock-down).
        # A pale stone: in the den's dim light the grey of the wall's came out within a few shades of
        # the wall behind it, and its crouch and its landing went unseen.
        c("giant_spider", 48, 32, (235, 228, 205), (90, 84, 72),
          [("petrified", 1), ("unpetrify", 8), ("launch", 2), ("jump", 1), ("idle", 1)],
          crouching(48, 32, {9: 3, 10: 6}), 63, {10}),
        # Pale stone, as the stone spider's: grey, it and its legs sank into the dark wall behind it.
        c("rock_crab", 20, 12, (170, 158, 140), (90, 82, 72), [("idle", 1), ("walk", 2), ("jump", 2)],
          crab_shape, limbs=((150, 140, 125), crab_limbs)),
        c("snapper", 24, 14, (70, 110, 150), (30, 60, 90), [("swim", 2), ("snap", 2)], blob(24, 14)),
        c("boar", 32, 20, (120, 80, 50), (60, 40, 25),
          [("idle", 1), ("sniff", 2), ("walk", 2), ("stomp", 2), ("run", 2)], legged(32, 20)),
        c("green_worm", 16, 20, (110, 180, 80), (50, 100, 30), [("walk", 1), ("attack", 4)], blob(16, 20)),
        c("stone_shard", 4, 4, (150, 150, 140), (90, 90, 85), [("idle", 1)], blob(4, 4, 0)),
        c("purple_acid_chunk", 6, 6, (170, 60, 200), (90, 20, 110), [("idle", 1)], blob(6, 6, 0)),
        c("seed", 4, 4, (140, 110, 50), (80, 60, 20), [("idle", 1)], blob(4, 4, 0)),
    ]
