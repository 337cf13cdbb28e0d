"""The level-view demo "view_demo": its tile set "view", its map (lights, glow, water, phases, four
layers) and its repeating background of hills."""

import math

from .demo_tileset import tile_image
from .formats import map_file, tileset_file
from .layout import TILE
from .pixels import noise, pixel, shade


def view_tile_image(kind):
    """Images 0-7 as the demo tile set; 8 a light spot for the light map; 9 distant hills."""
    if kind < 8:
        return tile_image(kind)
    px = []
    for y in range(TILE):
        for x in range(TILE):
            if kind == 8:
                d = math.hypot(x - 15.5, y - 15.5) / 16.0
                v = int(255 * (1 - d)) if d < 1 else 0
                px.append(pixel(v, v, v, v))
            else:
                n = noise(x, y, kind)
                top = 12 + int(6 * math.sin((x + 3) / 5.0))
                px.append(pixel(*shade((70, 90, 140), 0.8 + 0.2 * n)) if y >= top else pixel(*shade((150, 180, 230), 0.95 + 0.05 * n)))
    return px


def view_tileset_bytes():
    # (flags, foreground, frames): flags 1 glow, 3 light, 0x80 water
    tiles = [
        (0, 0, [1]),          # 1 grass
        (0, 0, [2]),          # 2 dirt
        (0, 0, [3]),          # 3 brick
        (0x80, 0, [4, 5]),    # 4 water, animated
        (1, 0, [6]),          # 5 lamp glow
        (0, 1, [7]),          # 6 bush, foreground
        (0, 0, [8]),          # 7 slope
        (3, 0, [9]),          # 8 light spot
        (0, 0, [10]),         # 9 distant hills
        (0, 0, [3 | 1 << 13]),  # 10 brick, mirrored (used with phase flags)
    ]
    return tileset_file([(flags, fg, 0, [], "", frames) for flags, fg, frames in tiles])


def layered_map_file(tile_set, zones, cells, width, height, layers, cell_at):
    """A map file with no tags; cells are (tiles, flags, zone), cell_at gives the cell index at (x, y, layer)."""
    return map_file(tile_set, [""], zones, [(tiles, flags, 0, zone) for tiles, flags, zone in cells], width, height,
                    [lambda x, y, layer=layer: cell_at(x, y, layer) for layer in range(layers)])


def view_map_bytes():
    """64 x 32 cells, 4 layers. Zones: "valley" (x < 40) and "cave" (x >= 40) on every layer."""
    width, height, layers = 64, 32, 4
    zones = ["", "valley", "cave"]
    cells = []
    index = {}

    def c(tiles, flags=(), zone=1):
        key = (tuple(tiles), tuple(flags), zone)
        if key not in index:
            index[key] = len(cells)
            cells.append((list(tiles), list(flags), zone))
        return index[key]

    c([], [], 0)

    def ground(x):
        return 20 + int(2 * math.sin(x / 5.0))

    def cell_at(x, y, layer):
        zone = 2 if x >= 40 else 1
        g = ground(x)
        if layer == 0:  # the back wall of the cave with its lamps, bricks behind the valley's far side
            if zone == 2 and x % 8 == 4 and y == 12:
                return c([3, 5, 8], zone=zone)  # a lamp: glow tile and light tile on the wall
            if zone == 2 or (x > 28 and y > 10):
                return c([3], zone=zone)
            return c([], zone=zone)
        if layer == 1:  # the ground, a pool of water, lamps and their lights
            if zone == 2 and (y < 3 or y >= 26):
                return c([3], zone=zone)
            if zone == 2 and y >= g:
                return c([2], zone=zone)
            if zone == 1 and 14 <= x < 22 and y >= g - 1 and y < g + 3:
                return c([4], zone=zone)  # water
            if y == g:
                return c([1], zone=zone)
            if y > g:
                return c([2], zone=zone)
            if zone == 1 and 24 <= x < 28 and g - 3 <= y < g:
                return c([10, 3], [0x10, 0x20], zone)  # bricks that differ by phase
            return c([], zone=zone)
        if layer == 2:  # bushes in front
            if zone == 1 and y == g - 1 and x % 7 == 3:
                return c([6], zone=zone)
            return c([], zone=zone)
        if zone == 1 and 30 <= x < 34 and y == g - 1:  # layer 3: a slope in front of everything
            return c([7], zone=zone)
        return c([], zone=zone)

    # Cells are made while the grid is written; map_file asks cell_at before writing the cells.
    grid = [cell_at(x, y, l) for l in range(layers) for y in range(height) for x in range(width)]
    it = iter(grid)
    return layered_map_file("view", zones, cells, width, height, layers, lambda x, y, l: next(it))


def view_hills_map_bytes():
    """8 x 8 cells of distant hills over sky, for a repeating background layer."""
    cells = [([], [], 0), ([9], [], 0)]
    return layered_map_file("view", [""], cells, 8, 8, 1, lambda x, y, l: 1 if y >= 4 else 0)
