"""The banner pictures the scene-script commands show ("game_over.2", "title_big.2", "chapter_1.2"),
with the block letters their words are drawn in (the title picture uses them too)."""

import os

from .formats import bitmap_bytes, write
from .pixels import noise, pixel, shade


def banner_picture(w, h, background, rim, seed, motif):
    """A framed banner: a dark gradient, a rim, and a motif drawn by motif(x, y) -> colour or None."""
    px = []
    for y in range(h):
        for x in range(w):
            edge = min(x, y, w - 1 - x, h - 1 - y)
            m = motif(x, y)
            if edge < 3:
                px.append(pixel(*rim))
            elif m is not None:
                px.append(pixel(*m))
            else:
                f = 0.55 + 0.45 * y / h + 0.1 * noise(x, y, seed)
                px.append(pixel(*shade(background, f)))
    return w, h, px


def bar_letters(x, y, x0, y0, pattern, size):
    """True where a blocky word of 5-row glyph columns (pattern: list of column bit masks) is lit."""
    cx, cy = (x - x0) // size, (y - y0) // size
    if cx < 0 or cy < 0 or cy >= 5 or cx >= len(pattern):
        return False
    return (pattern[cx] >> cy) & 1 == 1


# Glyph columns (bit 0 = top row) for the few capitals the banners need; 0 is a gap.
GLYPHS = {
    "A": [30, 5, 5, 30], "C": [14, 17, 17, 10], "D": [31, 17, 17, 14], "E": [31, 21, 21, 17],
    "G": [14, 17, 21, 29], "H": [31, 4, 4, 31], "I": [17, 31, 17], "L": [31, 16, 16, 16], "M": [31, 2, 4, 2, 31],
    "N": [31, 2, 4, 31], "O": [14, 17, 17, 14], "P": [31, 5, 5, 2], "R": [31, 5, 13, 18],
    "T": [1, 31, 1], "V": [3, 12, 16, 12, 3], "1": [18, 31, 16], " ": [0, 0],
    "S": [18, 21, 21, 9], "Y": [1, 2, 28, 2, 1], "K": [31, 4, 10, 17], "F": [31, 5, 5, 1], "U": [31, 16, 16, 31],
}


def word_columns(text):
    cols = []
    for ch in text:
        cols += GLYPHS[ch] + [0]
    return cols


def word_motif(text, w, h, size, colour):
    cols = word_columns(text)
    x0 = (w - len(cols) * size) // 2
    y0 = (h - 5 * size) // 2
    return lambda x, y: colour if bar_letters(x, y, x0, y0, cols, size) else None


def two_line_motif(text, note, w, h, size, note_size, colour):
    """The word over a smaller note line, the pair centred in the picture."""
    cols, note_cols = word_columns(text), word_columns(note)
    gap = 2 * note_size
    y0 = (h - 5 * size - gap - 5 * note_size) // 2
    x0, note_x0 = (w - len(cols) * size) // 2, (w - len(note_cols) * note_size) // 2
    note_y0 = y0 + 5 * size + gap
    return lambda x, y: colour if (bar_letters(x, y, x0, y0, cols, size)
                                   or bar_letters(x, y, note_x0, note_y0, note_cols, note_size)) else None


def write_command_pictures(root):
    """The pictures the scene-script commands show: "game_over.2", "title_big.2", "chapter_1.2".
    The game over waits for any key with nothing else on screen, so its picture says so."""
    for name, text, note, (w, h), background, rim, colour, seed in (
            ("game_over.2", "GAME OVER", "PRESS ANY KEY", (384, 96), (70, 20, 20), (200, 120, 90), (250, 220, 200), 23),
            ("title_big.2", "VELLORAN", "", (640, 160), (30, 40, 90), (200, 190, 140), (250, 240, 200), 29),
            ("chapter_1.2", "CHAPTER 1", "", (320, 64), (40, 70, 40), (180, 200, 150), (240, 250, 220), 31)):
        if note:
            motif = two_line_motif(text, note, w, h, 7, 4, colour)
        else:
            size = max(2, min(w // (len(word_columns(text)) + 4), h // 8))
            motif = word_motif(text, w, h, size, colour)
        w2, h2, px = banner_picture(w, h, background, rim, seed, motif)
        write(os.path.join(root, "bitmaps", name + ".bitmap"), bitmap_bytes(w2, h2, px))
