"""Bubble and book borders. The border box's pieces, 8 x 8 each, centred on their origin: "corner"
frames 0-3 (top left, top right, bottom left, bottom right), "side" frames 0 top, 2 bottom, 4
right, 6 left (the odd frames repeat the even ones), and the tongue: "tongue0" sits on the edge,
"tongue1" is the tip below or above it; frames 0 and 1 hang from the bottom edge pointing left and
right, 2 and 3 rise from the top edge pointing left and right."""

import math

from .pixels import TRANSPARENT, pixel
from .sprite_format import ui_sprite


BORDER_STYLES = {
    # name: (outline, fill, dotted outline)
    "border_speech": ((240, 240, 240), (0, 0, 0), False),
    "border_thought": ((170, 190, 230), (0, 0, 0), True),
    "border_hint": ((250, 210, 80), (0, 0, 0), False),
    "border_book": ((110, 70, 40), (238, 195, 154), False),
}


def border_piece(style, kind, frame):
    """One 8 x 8 piece. Coordinates are turned so that every piece is drawn as if it sat on the top
    edge (sides), the top-left corner (corners) or hung from the bottom edge pointing left (tongue)."""
    outline, fill, dotted = BORDER_STYLES[style]
    w = h = 8
    px = []
    for y in range(h):
        for x in range(w):
            c = None
            if kind == "side":
                # Distance from the outer edge: the top row for the top side, and so on.
                d = {0: y, 1: y, 2: 7 - y, 3: 7 - y, 4: 7 - x, 5: 7 - x, 6: x, 7: x}[frame]
                along = x if frame in (0, 1, 2, 3) else y
                if 2 <= d <= 3 and not (dotted and along % 4 == 3):
                    c = outline
                elif d >= 4:
                    c = fill
            elif kind == "corner":
                # Mirror into the top-left corner; the box's inside is towards (8, 8).
                mx = x if frame in (0, 2) else 7 - x
                my = y if frame in (0, 1) else 7 - y
                r = math.hypot(8 - (mx + 0.5), 8 - (my + 0.5))
                if r <= 4.5:
                    c = fill
                elif r <= 6.2 and not (dotted and (mx + my) % 4 == 3):
                    c = outline
            else:
                # Mirror into frame 0: hanging from the bottom edge, the tip towards the left.
                mx = x if frame in (0, 2) else 7 - x
                my = y if frame in (0, 1) else 7 - y
                if kind == "tongue0":
                    # Continues the box's fill through the edge; a wedge narrowing downwards.
                    left, right = 1 + my // 2, 7
                    if left <= mx <= right:
                        c = fill if left + 1 < mx < right and my < 7 else outline
                else:
                    # The tip: narrowing to a point at the lower left.
                    left, right = my, 7 - my // 2
                    if left <= mx <= right:
                        c = fill if left + 1 < mx < right - 1 and my < 6 else outline
            px.append(TRANSPARENT if c is None else pixel(*c))
    return w, h, px


def border_sprites():
    """(name, descriptor, sheet) of the four border sprites of bubbles and books."""
    out = []
    for style in BORDER_STYLES:
        anims = [
            ("corner", [[border_piece(style, "corner", f) for f in range(4)]]),
            ("side", [[border_piece(style, "side", f) for f in range(8)]]),
            ("tongue0", [[border_piece(style, "tongue0", f) for f in range(4)]]),
            ("tongue1", [[border_piece(style, "tongue1", f) for f in range(4)]]),
        ]
        out.append((style,) + ui_sprite(style, anims))
    return out
