"""The menu sprites: the settings menu's slider and the menu's selection mark (the crypt's turning
skull). Every piece is centred on its origin."""

from .crypt import flying_skull_sprite
from .pixels import TRANSPARENT, pixel, shade
from .sprite_format import ui_sprite


def slider_piece(kind):
    """An 8 x 8 piece of the slider: the rail's ends and middle, the knob's top, middle and bottom."""
    w = h = 8
    rail = (120, 110, 95)
    rail_edge = (60, 52, 44)
    knob = (235, 200, 120)
    knob_edge = (120, 85, 40)
    px = []
    for y in range(h):
        for x in range(w):
            c = None
            if kind.endswith("_rail"):
                # A groove two pixels deep with a dark rim; the ends are closed by a rim column.
                if 3 <= y <= 4:
                    c = rail if y == 3 else shade(rail, 0.7)
                elif y in (2, 5):
                    c = rail_edge
                if (kind == "left_rail" and x == 3) or (kind == "right_rail" and x == 4):
                    c = rail_edge if 2 <= y <= 5 else None
                if (kind == "left_rail" and x < 3) or (kind == "right_rail" and x > 4):
                    c = None
            else:
                # The knob is 6 wide (x 1..6) and 24 tall over its three pieces, rounded at both ends.
                if 1 <= x <= 6:
                    c = knob if 2 <= x <= 5 else knob_edge
                    c = shade(c, 1.1 - 0.06 * x)
                    if kind == "top_slider":
                        if y < 2 or (y == 2 and x in (1, 6)):
                            c = None
                        elif y == 2 or (y == 3 and x in (1, 6)):
                            c = knob_edge
                    if kind == "bottom_slider":
                        if y > 5 or (y == 5 and x in (1, 6)):
                            c = None
                        elif y == 5 or (y == 4 and x in (1, 6)):
                            c = knob_edge
            px.append(TRANSPARENT if c is None else pixel(*c))
    return w, h, px


def menu_sprites():
    """(name, descriptor, sheet) of the settings slider and the menu's turning skull."""
    pieces = ["left_rail", "center_rail", "right_rail", "top_slider", "center_slider", "bottom_slider"]
    out = [("slider",) + ui_sprite("slider", [(p, [[slider_piece(p)]]) for p in pieces])]
    # The menu's turning skull is also the mage's flying skull of the crypt (crypt_sprites).
    out.append(flying_skull_sprite())
    return out
