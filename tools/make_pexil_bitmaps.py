#!/usr/bin/env python3
"""Writes the Pexil arcade game's pictures and their list: bitmaps/pexil/*.bitmap and
pexil_bitmaps.txt, in the order of the game's bitmap roles (one ".e5p" line per index).

    python3 tools/make_pexil_bitmaps.py [data folder]     (default: data/wendlark_demo)

Cells and sprites are 48 x 48; the font is 256 x 256 with a 16 x 16 cell per character code, drawn
from the 5 x 7 pixel font below at twice its size, each font pixel a 2 x 2 block on even
coordinates of its cell. The phone shows the game at half size: there each block is one whole
screen pixel, and a row of text (16 pixels) keeps a blank line under it; blocks off the even
grid were smeared over two screen pixels by a filtering display, and the rows of text ran into
each other. Unused indices hold a 1 x 1 placeholder. The
output is committed under data/; run this again after changing it.
"""

import colorsys
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_levels.formats import bitmap_bytes, write  # noqa: E402
from demo_levels.pixels import TRANSPARENT, pixel  # noqa: E402

CELL = 48

# Columns of the printable characters 32 to 126, bit 0 the top row.
FONT_5X7 = [
    "0000000000", "00005f0000", "0007000700", "147f147f14", "242a7f2a12", "2313086462", "3649552250",
    "0005030000", "001c224100", "0041221c00", "082a1c2a08", "08083e0808", "0050300000", "0808080808",
    "0060600000", "2010080402", "3e5149453e", "00427f4000", "4261514946", "2141454b31", "1814127f10",
    "2745454539", "3c4a494930", "0171090503", "3649494936", "064949291e", "0036360000", "0056360000",
    "0008142241", "1414141414", "4122140800", "0201510906", "324979413e", "7e1111117e", "7f49494936",
    "3e41414122", "7f4141221c", "7f49494941", "7f09090101", "3e41415132", "7f0808087f", "00417f4100",
    "2040413f01", "7f08142241", "7f40404040", "7f0204027f", "7f0408107f", "3e4141413e", "7f09090906",
    "3e4151215e", "7f09192946", "4649494931", "01017f0101", "3f4040403f", "1f2040201f", "7f2018207f",
    "6314081463", "0304780403", "6151494543", "00007f4141", "0204081020", "41417f0000", "0402010204",
    "4040404040", "0001020400", "2054545478", "7f48444438", "3844444420", "384444487f", "3854545418",
    "087e090102", "081454543c", "7f08040478", "00447d4000", "2040443d00", "007f102844", "00417f4000",
    "7c04180478", "7c08040478", "3844444438", "7c14141408", "081414187c", "7c08040408", "4854545420",
    "043f444020", "3c4040207c", "1c2040201c", "3c4030403c", "4428102844", "0c5050503c", "4464544c44",
    "0008364100", "00007f0000", "0041360800", "08082a1c08",
]

BLACK = pixel(0, 0, 0)
WHITE = pixel(255, 255, 255)
# Text is light blue, so that a row drawn in full white stands out.
TEXT = pixel(150, 210, 255)


def image(w, h, fn):
    return w, h, [fn(x, y) for y in range(h) for x in range(w)]


def blank(w=CELL, h=CELL):
    return [TRANSPARENT] * (w * h)


def wall(index):
    hue = (index * 0.137) % 1.0
    r, g, b = (int(255 * v) for v in colorsys.hsv_to_rgb(hue, 0.6, 0.8))

    def fn(x, y):
        edge = min(x, y, CELL - 1 - x, CELL - 1 - y)
        if edge < 3:
            return pixel(min(255, r + 60), min(255, g + 60), min(255, b + 60))
        brick = ((y // 12) % 2 * 12 + x) % 24 == 0 or y % 12 == 0
        f = 0.55 if brick else 1.0
        return pixel(int(r * f), int(g * f), int(b * f))

    return image(CELL, CELL, fn)


def disc(cx, cy, radius, colour, w=CELL, h=CELL, base=None):
    out = list(base) if base else blank(w, h)
    for y in range(h):
        for x in range(w):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius * radius:
                out[y * w + x] = colour
    return out


def dot():
    return CELL, CELL, disc(24, 24, 5, pixel(255, 230, 150), base=[BLACK] * (CELL * CELL))


def font():
    w = h = 256
    out = [TRANSPARENT] * (w * h)
    for code in range(32, 127):
        columns = bytes.fromhex(FONT_5X7[code - 32])
        ox, oy = 16 * (code % 16) + 2, 16 * (code // 16)
        for cx, bits in enumerate(columns):
            for cy in range(7):
                if bits >> cy & 1:
                    for dy in range(2):
                        for dx in range(2):
                            out[(oy + 2 * cy + dy) * w + ox + 2 * cx + dx] = TEXT
    return w, h, out


def cursor():
    return image(16, 16, lambda x, y: pixel(255, 220, 0) if 3 <= y <= 12 and x <= 8 - abs(y - 8) + 4 and x >= 3 else TRANSPARENT)


def spark(n):
    def fn(x, y):
        a = math.atan2(y - 24, x - 24)
        d = math.hypot(x - 24, y - 24)
        ray = abs(math.sin(4 * a)) > 0.8
        return pixel(255, 255 - 40 * n, 80) if ray and d < 6 + 5 * n else TRANSPARENT
    return image(CELL, CELL, fn)


def triangle(colour):
    def fn(x, y):
        if y < 8 or y > 42:
            return TRANSPARENT
        half = (y - 8) * 20 // 34
        return pixel(*colour) if abs(x - 24) <= half else TRANSPARENT
    return image(CELL, CELL, fn)


def eyes(frame, centres, radius=5):
    out = blank()
    for cx, cy in centres:
        r = radius if frame == 0 else radius - 2
        out = disc(cx, cy, r, WHITE, base=out)
    return CELL, CELL, out


def pupils(centres, radius=2):
    out = blank()
    for cx, cy in centres:
        out = disc(cx, cy, radius, BLACK, base=out)
    return CELL, CELL, out


def slider(colour, vertical):
    def fn(x, y):
        a, b = (x, y) if vertical else (y, x)
        return pixel(*colour) if 12 <= a <= 35 and 4 <= b <= 43 else TRANSPARENT
    return image(CELL, CELL, fn)


def star(colour, frame=0):
    def fn(x, y):
        a = math.atan2(y - 24, x - 24) + frame * 0.3
        d = math.hypot(x - 24, y - 24)
        return pixel(*colour) if d < 12 + 8 * abs(math.cos(2.5 * a)) else TRANSPARENT
    return image(CELL, CELL, fn)


def player(frame, colour):
    mouth = [0.0, 0.35, 0.6, 0.35][frame]

    def fn(x, y):
        d = math.hypot(x - 24, y - 24)
        a = abs(math.atan2(y - 24, x - 24))
        if d > 20 or (mouth and a < mouth and x > 24):
            return TRANSPARENT
        return pixel(*colour)
    return image(CELL, CELL, fn)


def player_eyes(direction):
    dx, dy = [(0, -4), (4, 0), (0, 4), (-4, 0)][direction]
    return pupils([(18 + dx, 18 + dy), (30 + dx, 18 + dy)], 3)


def death(n):
    return CELL, CELL, disc(24, 24, max(2, 20 - 4 * n), pixel(255, 255 - 50 * n, 0))


def icon(colour, shape):
    def fn(x, y):
        if shape == "triangle":
            return pixel(*colour) if y >= 3 and abs(x - 10) <= (y - 3) * 9 // 15 and y < 18 else TRANSPARENT
        if shape == "slider_h":
            return pixel(*colour) if 6 <= y <= 14 and 2 <= x <= 17 else TRANSPARENT
        if shape == "slider_v":
            return pixel(*colour) if 6 <= x <= 14 and 2 <= y <= 17 else TRANSPARENT
        return pixel(*colour) if math.hypot(x - 10, y - 10) < 8 else TRANSPARENT
    return image(20, 20, fn)


def box_part(w, h, colour):
    return image(w, h, lambda x, y: pixel(*colour))


def title():
    w, h = 384, 112
    glyphs = {
        "P": ["####", "#..#", "####", "#...", "#..."], "E": ["####", "#...", "###.", "#...", "####"],
        "X": ["#..#", ".##.", ".##.", ".##.", "#..#"], "I": ["###", ".#.", ".#.", ".#.", "###"],
        "L": ["#...", "#...", "#...", "#...", "####"],
    }
    out = [pixel(20, 20, 60)] * (w * h)
    x0 = 24
    for ch in "PEXIL":
        rows = glyphs[ch]
        for r, line in enumerate(rows):
            for c, cell in enumerate(line):
                if cell == "#":
                    for y in range(16 + 16 * r, 16 + 16 * r + 14):
                        for x in range(x0 + 16 * c, x0 + 16 * c + 14):
                            out[y * w + x] = pixel(255, 200 - 3 * r * 10, 40)
        x0 += 16 * len(rows[0]) + 8
    for y in range(h):
        for x in range(w):
            if min(x, y, w - 1 - x, h - 1 - y) < 4:
                out[y * w + x] = pixel(255, 255, 255)
    return w, h, out


def burst(n):
    return CELL, CELL, [p for p in (disc(24, 24, 4 + 3 * n, pixel(255, 230, 150, 255 - 45 * n))
                                    if n < 5 else blank())]


def roles():
    """(name, (w, h, pixels)) for every index, in order."""
    blue, red, purple = (60, 110, 255), (230, 40, 40), (170, 60, 220)
    cyan, dark_cyan = (40, 220, 230), (20, 110, 130)
    green, gold = (40, 200, 60), (240, 190, 30)
    normal_body, green_body = (255, 230, 0), (80, 240, 80)
    tri_eyes = [(19, 26), (29, 26)]
    slider_eyes_h = [(17, 24), (31, 24)]
    slider_eyes_v = [(24, 17), (24, 31)]
    r = {}
    walls = [0] + list(range(14, 38)) + list(range(56, 66)) + list(range(86, 91)) + list(range(92, 97)) + \
        list(range(103, 108))
    for level, index in enumerate(walls):
        r[index] = ("wall%02d" % (level + 1), wall(level))
    r[1] = ("dot", dot())
    r[2] = ("font", font())
    r[3] = ("cursor", cursor())
    for n in range(3):
        r[4 + n] = ("spark%d" % n, spark(n))
    r[7] = ("eyes_open", eyes(0, tri_eyes))
    r[8] = ("eyes_blink", eyes(1, tri_eyes))
    r[9] = ("pupils", pupils(tri_eyes))
    r[10] = ("blue_triangle", triangle(blue))
    r[11] = ("red_triangle", triangle(red))
    r[12] = ("icon_red_triangle", icon(red, "triangle"))
    r[13] = ("purple_triangle", triangle(purple))
    r[38] = ("box_fill", box_part(16, 16, (30, 30, 90)))
    r[39] = ("box_edge_h", box_part(16, 4, (200, 200, 255)))
    r[40] = ("box_edge_v", box_part(4, 16, (200, 200, 255)))
    r[41] = ("box_corner", box_part(4, 4, (255, 255, 255)))
    r[42] = ("ew_slider", slider((230, 120, 30), False))
    r[43] = ("ns_slider", slider((30, 160, 230), True))
    r[44] = ("red_slider_h", slider(red, False))
    r[45] = ("red_slider_v", slider(red, True))
    r[46] = ("power_star0", star((255, 255, 120), 0))
    r[47] = ("power_star1", star((255, 255, 200), 1))
    r[48] = ("cyan_triangle", triangle(cyan))
    r[49] = ("dark_cyan_triangle", triangle(dark_cyan))
    r[50] = ("slider_pupils_h", pupils(slider_eyes_h))
    r[51] = ("slider_pupils_v", pupils(slider_eyes_v))
    r[52] = ("slider_eyes_h0", eyes(0, slider_eyes_h))
    r[53] = ("slider_eyes_h1", eyes(1, slider_eyes_h))
    r[54] = ("slider_eyes_v1", eyes(1, slider_eyes_v))
    r[55] = ("star_pupils", pupils([(20, 24), (28, 24)]))
    for f in range(4):
        r[66 + f] = ("player%d" % f, player(f, normal_body))
        r[73 + f] = ("player_green%d" % f, player(f, green_body))
    for d in range(1, 4):
        r[69 + d] = ("player_eyes%d" % d, player_eyes(d))
        r[76 + d] = ("player_green_eyes%d" % d, player_eyes(d))
    for n in range(5):
        if 79 + n != 79:
            r[79 + n] = ("player_death%d" % n, death(n))
    r[84] = ("icon_blue_triangle", icon(blue, "triangle"))
    r[85] = ("icon_ew_slider", icon((230, 120, 30), "slider_h"))
    r[91] = ("green_star", star(green))
    r[97] = ("red_star", star(red))
    r[98] = ("gold_star", star(gold))
    r[120] = ("title", title())
    for n in range(5):
        r[121 + n] = ("dot_burst%d" % n, burst(n))
    r[126] = ("icon_ns_slider", icon((30, 160, 230), "slider_v"))
    r[127] = ("icon_purple_triangle", icon(purple, "triangle"))
    r[128] = ("icon_cyan_triangle", icon(cyan, "triangle"))
    r[129] = ("icon_dark_cyan_triangle", icon(dark_cyan, "triangle"))
    r[130] = ("icon_red_slider_h", icon(red, "slider_h"))
    r[131] = ("icon_red_slider_v", icon(red, "slider_v"))
    r[132] = ("icon_green_star", icon(green, "star"))
    r[133] = ("icon_gold_star", icon(gold, "star"))
    placeholder = ("placeholder", (1, 1, [TRANSPARENT]))
    return [r.get(i, placeholder) for i in range(134)]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join("data", "wendlark_demo")
    lines = ["# The Pexil arcade game's pictures, one per line ending in \".e5p\", in index order."]
    written = set()
    for name, (w, h, px) in roles():
        lines.append(name + ".e5p")
        if name not in written:
            write(os.path.join(root, "bitmaps", "pexil", name + ".bitmap"), bitmap_bytes(w, h, px))
            written.add(name)
    with open(os.path.join(root, "pexil_bitmaps.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
