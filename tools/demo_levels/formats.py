"""The game's binary file formats as the generator writes them: bitmaps, length-prefixed strings,
tile sets of version 5, maps of version 7, and writing a file with its folders."""

import os
import struct

from .layout import TILE


def bitmap_bytes(width, height, pixels):
    out = bytearray(b"Kelomira bitmap\0")
    out += struct.pack("<III", 0, width, height)
    for p in pixels:
        out += struct.pack("<I", p)
    return bytes(out)


def string(s):
    b = s.encode()
    return struct.pack("<I", len(b)) + b


def tileset_file(tiles, edge_names=("", "weak")):
    """A tile set file of version 5: edge names, then tiles, each (flags, foreground, edge mask,
    polygons [[(edge name index, x, y)...]...], comment, frames)."""
    out = bytearray(struct.pack("<III", 5, TILE, TILE))
    out += struct.pack("<I", len(edge_names)) + b"".join(string(n) for n in edge_names)
    out += struct.pack("<I", len(tiles))
    for flags, fg, mask, polygons, comment, frames in tiles:
        out += bytes([flags, fg, mask, len(polygons)])
        for poly in polygons:
            out += bytes([len(poly)])
            for name_index, x, y in poly:
                out += bytes([name_index, x, y])
        out += string(comment)
        out += struct.pack("<I", len(frames)) + b"".join(struct.pack("<H", f) for f in frames)
    return bytes(out)


def map_file(tile_set, tags, zones, cells, width, height, layer_fns):
    """A map file of version 7; each function of layer_fns gives the cell index at (x, y)."""
    out = bytearray(struct.pack("<I", 7) + string(tile_set))
    out += struct.pack("<I", len(tags)) + b"".join(string(t) for t in tags)
    out += struct.pack("<I", len(zones)) + b"".join(string(z) for z in zones)
    out += struct.pack("<I", len(cells))
    for tiles, flags, tag, zone in cells:
        t = (tiles + [0] * 6)[:6]
        f = (flags + [0] * 6)[:6]
        out += struct.pack("<6H", *t) + bytes(f) + struct.pack("<HHB", tag, zone, 0)
    out += struct.pack("<III", width, height, len(layer_fns))
    for fn in layer_fns:
        for y in range(height):
            for x in range(width):
                out += struct.pack("<H", fn(x, y))
    return bytes(out)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
