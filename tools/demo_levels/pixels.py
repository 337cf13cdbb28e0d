"""Pixel words and the image helpers every picture uses: premultiplied pixels, noise, shading, sheets
of images and filled shapes."""

import math

from .layout import TILE


def pixel(r, g, b, a=255):
    """A pixel word 0xTTRRGGBB, TT the transparency (255 - alpha), colours premultiplied by alpha."""
    a = max(0, min(255, a))
    r, g, b = (c * a // 255 for c in (r, g, b))
    return ((255 - a) << 24) | (r << 16) | (g << 8) | b


TRANSPARENT = pixel(0, 0, 0, 0)


def noise(x, y, seed):
    """A small repeatable hash in 0..1."""
    h = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return (h & 0xFFFF) / 65535.0


def shade(c, f):
    return tuple(max(0, min(255, int(v * f))) for v in c)


def sheet(columns, rows, images):
    w, h = columns * TILE, rows * TILE
    out = [TRANSPARENT] * (w * h)
    for i, img in enumerate(images):
        ox, oy = (i % columns) * TILE, (i // columns) * TILE
        for y in range(TILE):
            out[(oy + y) * w + ox:(oy + y) * w + ox + TILE] = img[y * TILE:(y + 1) * TILE]
    return w, h, out


def image_row(images):
    """The images, all of the first one's size, side by side in one row: (width, height, pixels)."""
    w, h = images[0][0], images[0][1]
    row_w = w * len(images)
    out = [TRANSPARENT] * (row_w * h)
    for i, (_, _, px) in enumerate(images):
        for y in range(h):
            out[y * row_w + i * w:y * row_w + (i + 1) * w] = px[y * w:(y + 1) * w]
    return row_w, h, out


def blob_image(w, h, colour, rim, shape):
    """A w x h image: pixels where shape(x, y) holds, in colour, with a darker rim."""
    px = [TRANSPARENT] * (w * h)
    for y in range(h):
        for x in range(w):
            if shape(x, y):
                edge = not (shape(x - 1, y) and shape(x + 1, y) and shape(x, y - 1) and shape(x, y + 1))
                px[y * w + x] = pixel(*(rim if edge else colour))
    return w, h, px


def disc_image(w, h, radius, colour, cx=None, cy=None):
    px = [TRANSPARENT] * (w * h)
    cx = (w - 1) / 2 if cx is None else cx
    cy = (h - 1) / 2 if cy is None else cy
    for y in range(h):
        for x in range(w):
            if math.hypot(x - cx, y - cy) <= radius:
                px[y * w + x] = pixel(*colour)
    return w, h, px


def curio_image(w, h, colour, rim, shape):
    """blob_image with the shape given in coordinates relative to the image (outside is empty)."""
    return blob_image(w, h, colour, rim, lambda x, y: 0 <= x < w and 0 <= y < h and shape(x, y))
