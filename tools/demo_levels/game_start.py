"""The game's start: the player's entry "e0" and a water cell of the pond in "demo", the title
screen's picture and map, and the window icon."""

import math
import os

from .command_pictures import bar_letters, word_columns
from .formats import bitmap_bytes, map_file, write
from .layout import POST, SKY, UNSEEN_WATER
from .pixels import TRANSPARENT, pixel, shade


# Tags and cells appended to the demo map's tables (tag indices follow the six of
# demo_map.map_bytes). The pond's cell carries no "water" tag: that tag sets the level's one water
# line, below which everything acts and draws as water, so it belongs only where a level is flooded
# from its bottom up. The pond is water by its tile alone.
GAME_START_TAGS = ["e0"]
GAME_START_CELLS = [
    ([SKY, POST], [], 6, 1),   # the player's entry point, outside, by the post at the slime's hollow
    ([UNSEEN_WATER], [], 0, 1),  # a cell of the pond (layer 1 shows its water)
]


def game_start_cell(x, y, layer, first):
    """The cell index of the game-start cells at (x, y, layer), or None."""
    if (x, y, layer) == (2, 7, 0):  # on the grass of layer 0, where the player stands, east of the slime's hollow
        return first
    if (x, y, layer) == (6, 8, 0):
        return first + 1
    return None


def title_picture():
    """The title picture "title.2" (drawn at half size in the middle of the title screen, in the sky
    above the stage): the game's name and the line that says how the menu opens (any key does, on
    the title screen), in letters with a dark rim and nothing around them, so that the sky shows."""
    w, h = 1024, 320
    name_cols, prompt_cols = word_columns("VELLORAN DEMO"), word_columns("PRESS ANY KEY FOR THE MENU")
    name_size, prompt_size = 12, 4
    name_x0, prompt_x0 = (w - len(name_cols) * name_size) // 2, (w - len(prompt_cols) * prompt_size) // 2
    name_y0, prompt_y0 = 96, 200

    def lettering(x, y):
        if bar_letters(x, y, name_x0, name_y0, name_cols, name_size):
            return 1
        if bar_letters(x, y, prompt_x0, prompt_y0, prompt_cols, prompt_size):
            return 2
        return 0

    rim = 4
    px = []
    for y in range(h):
        for x in range(w):
            letter = lettering(x, y)
            if letter == 1:
                px.append(pixel(*shade((250, 235, 170), 1.0 - 0.25 * ((y - name_y0) / (5 * name_size)))))
            elif letter == 2:
                px.append(pixel(250, 250, 255))
            elif any(lettering(x + dx, y + dy) for dx in (-rim, 0, rim) for dy in (-rim, 0, rim)):
                px.append(pixel(30, 40, 90))
            else:
                px.append(TRANSPARENT)
    return w, h, px


def window_icon():
    """The window icon: a green hill under a yellow sun, 32 x 32."""
    px = []
    for y in range(32):
        for x in range(32):
            if (x - 22) ** 2 + (y - 9) ** 2 < 30:
                px.append(pixel(250, 210, 60))
            elif y > 20 - int(6 * math.sin(x / 10.0)):
                px.append(pixel(60, 150, 70))
            else:
                px.append(TRANSPARENT)
    return 32, 32, px


def write_game_start_data(root):
    w, h, px = title_picture()
    write(os.path.join(root, "bitmaps", "title.2.bitmap"), bitmap_bytes(w, h, px))
    w, h, px = window_icon()
    write(os.path.join(root, "bitmaps", "window_icon.bitmap"), bitmap_bytes(w, h, px))


def title_map_bytes():
    """The title screen's stage: a strip of grass three rows above the foot under a daylight sky with the entry cell
    "e0" at the left, clear of the title picture in the middle of the screen; as large as a zone
    of the game and larger, so that sky and earth fill the screen of the common windows too
    (1280x720 and the 1280x640 default window show 40 x 22.5 and 40 x 20 tiles at 1:1)."""
    cells = [([SKY], [], 0, 1), ([1], [], 0, 1), ([2], [], 0, 1), ([SKY], [], 1, 1)]
    width, height = 42, 26
    grass = height - 3

    def layer0(x, y):
        if y == grass:
            return 1
        if y > grass:
            return 2
        return 3 if (x, y) == (2, grass - 1) else 0

    return map_file("demo", ["", "e0"], ["", "title"], cells, width, height, (layer0,))
