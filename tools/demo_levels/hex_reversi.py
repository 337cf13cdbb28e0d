"""The hex reversi board overlay's sprites: cells, pieces and the score field. Each animation's
frames are laid out frame index by direction; every sprite has the single layer "body" and its
images in one row."""

import math

from .pixels import TRANSPARENT, noise, pixel, shade
from .sprite_format import ui_sprite


def hex_inside(px, py, half_width, half_height):
    """Distance inside a pointy-top hexagon centred on 0 (negative outside)."""
    ax, ay = abs(px), abs(py)
    slope = (half_height / 2.0) / half_width
    return min(half_width - ax, (half_height - ay - slope * ax) / math.hypot(1, slope))


def hex_cell_image(fill, border, hollow=False):
    w, h = 28, 32
    px = []
    for y in range(h):
        for x in range(w):
            d = hex_inside(x + 0.5 - w / 2, y + 0.5 - h / 2, 13, 15.5)
            if d < 0:
                px.append(TRANSPARENT)
            elif d < 2:
                px.append(pixel(*border))
            elif hollow:
                px.append(TRANSPARENT)
            else:
                px.append(pixel(*shade(fill, 0.9 + 0.2 * noise(x, y, 5))))
    return w, h, px


def piece_image(colour, rim, squash=1.0, shine=None):
    """A round piece seen edge-on by `squash` (1 flat on the board); `shine` puts a light spot at
    that angle of the rim."""
    w, h = 24, 24
    px = []
    for y in range(h):
        for x in range(w):
            dx, dy = (x + 0.5 - w / 2) / max(squash, 0.08), y + 0.5 - h / 2
            r = math.hypot(dx, dy)
            if r > 10:
                px.append(TRANSPARENT)
                continue
            c = rim if r > 8 else colour
            if shine is not None:
                sx, sy = 6 * math.cos(shine), 6 * math.sin(shine)
                glow = max(0.0, 1 - math.hypot(dx - sx, dy - sy) / 5)
                c = tuple(min(255, int(v + (255 - v) * glow)) for v in c)
            px.append(pixel(*c))
    return w, h, px


def score_field_image():
    w, h = 56, 30
    px = []
    for y in range(h):
        for x in range(w):
            cx = max(0.0, abs(x + 0.5 - w / 2) - (w / 2 - 8))
            cy = max(0.0, abs(y + 0.5 - h / 2) - (h / 2 - 8))
            d = math.hypot(cx, cy)
            if d > 8:
                px.append(TRANSPARENT)
            elif d > 6.5:
                px.append(pixel(70, 55, 35))
            else:
                px.append(pixel(*shade((150, 125, 90), 0.9 + 0.2 * noise(x, y, 9))))
    return w, h, px


def hex_reversi_sprites():
    """(name, descriptor, sheet) of each sprite the hex reversi board draws."""
    out = []
    plain = hex_cell_image((105, 85, 60), (60, 45, 30))
    # Directions: 0 plain, 1 a legal move, 2 plain, 3 the cursor (an outline drawn over the piece),
    # 4 a piece the cursor's move would flip.
    cells = [plain, hex_cell_image((80, 140, 80), (50, 95, 50)), plain,
             hex_cell_image((0, 0, 0), (255, 220, 60), hollow=True), hex_cell_image((90, 115, 170), (55, 70, 120))]
    out.append(("empty_hex",) + ui_sprite("empty_hex", [("idle", [[c] for c in cells])]))
    for name, colour, rim in (("black_piece", (35, 35, 40), (90, 90, 100)),
                              ("white_piece", (235, 235, 228), (165, 165, 160))):
        anims = [
            ("idle", [[piece_image(colour, rim)]]),
            # Turning over: flat, tilted, nearly edge-on.
            ("flip", [[piece_image(colour, rim, s) for s in (1.0, 0.55, 0.15)]]),
            ("shine", [[piece_image(colour, rim, 1.0, math.pi * (1.25 + 0.25 * i)) for i in range(6)]]),
        ]
        out.append((name,) + ui_sprite(name, anims))
    out.append(("hex_score_field",) + ui_sprite("hex_score_field", [("idle", [[score_field_image()]])]))
    return out
