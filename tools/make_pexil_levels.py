#!/usr/bin/env python3
"""Writes the fifty Pexil maze levels as C++ source (game_specific/pexil/level_maps.cpp).

    python3 tools/make_pexil_levels.py [output file]

Levels 1 and 21 are drawn by hand below; the others are generated from a fixed seed per level: a
grid of wall pillars on odd cells, joined by random wall pieces, wrapping in both directions. Every
open cell that cannot be reached from the player's start (across the wraps) is walled up, so that
every dot and every monster can be reached. Level 50 spells THE END in walls in an open field.

Map characters: "#" wall, "." dot, "@" the player, "A"-"M" a monster on a dot, "a"-"m" a monster
on an empty cell, " " empty. The output is committed; run this again after changing it.
"""

import os
import random
import sys

LEVEL_1 = [
    "#.####.###.####.",
    "@........#......",
    "#.######.######.",
    "#.#....#......#.",
    "#.#.##.#.####.#.",
    "#.#.#..#....#.#.",
    "..#.#.## ##...#.",
    "###.#.#a a#####.",
    "#.....     .....",
    "#.#####a a#.#.##",
    "..#...## ##.#.#.",
    "#.#.#....#..#.#.",
    "#.#.####.#.##.#.",
    "#.#......#....#.",
    "#.######.######.",
    ".......#........",
]

LEVEL_21 = [
    "@..#.........#..",
    ".#.#.#.#B#.#.#.#",
    ".....#.....#....",
    "##.#####.###.#.#",
    "...........#.#..",
    ".#####.###.#.###",
    "...#.........#..",
    ".#.#.#.#.#.#.#.#",
    "G....#..AA.#....",
    ".#.#.#.#.#.#.#.#",
    "...#.........#..",
    ".###.#.###.#####",
    "...#.#..........",
    "##.#.###.#####.#",
    ".....#.....#....",
    ".#.#.#.#.#.#.#.#",
]

# (width, height, start column, start row, monster letters, wall bitmap)
TABLE = [
    (16, 16, 0, 1, "AAAA", 0),
    (16, 16, 0, 8, "AAAA", 14),
    (16, 12, 3, 9, "AAAA", 15),
    (16, 16, 0, 8, "AAAA", 16),
    (20, 20, 10, 7, "AAAABB", 17),
    (16, 16, 15, 0, "AAB", 18),
    (16, 16, 8, 9, "AABB", 19),
    (16, 16, 3, 11, "AAB", 20),
    (18, 18, 8, 11, "AABB", 21),
    (16, 12, 5, 4, "ABB", 22),
    (16, 12, 12, 2, "CCCC", 23),
    (18, 12, 3, 3, "CCCCC", 24),
    (16, 12, 9, 4, "CCCC", 25),
    (16, 16, 9, 13, "CCCCB", 26),
    (16, 16, 8, 9, "CCCCCCCC", 27),
    (16, 16, 10, 5, "EEEEDDDD", 28),
    (16, 16, 11, 5, "EEEEDDDD", 29),
    (16, 16, 5, 10, "EEEEDDDD", 30),
    (16, 16, 15, 15, "EEEEDDD", 31),
    (16, 12, 8, 6, "EEDDCC", 32),
    (16, 16, 0, 0, "AAGB", 33),
    (16, 16, 11, 12, "AAGB", 34),
    (20, 20, 10, 5, "AAAAGB", 35),
    (22, 22, 11, 11, "AGB", 36),
    (16, 16, 5, 12, "GCCCC", 37),
    (16, 16, 0, 9, "AAGH", 56),
    (20, 20, 12, 19, "AAAAGH", 57),
    (16, 16, 6, 8, "AAGEEEE", 58),
    (24, 24, 12, 6, "AGHCCCC", 59),
    (16, 16, 8, 9, "AAAGH", 60),
    (16, 16, 0, 0, "IJ", 61),
    (16, 14, 4, 10, "AIJ", 62),
    (16, 16, 3, 2, "IJ", 63),
    (24, 24, 0, 11, "IIJJ", 64),
    (24, 24, 11, 12, "GHIJ", 65),
    (16, 16, 3, 14, "KKKKKK", 86),
    (16, 16, 13, 12, "KKK", 87),
    (16, 16, 1, 13, "KKKK", 88),
    (16, 16, 0, 5, "KKK", 89),
    (16, 16, 3, 3, "KKKKKKK", 90),
    (20, 20, 9, 5, "MMMM", 92),
    (16, 16, 8, 8, "MM", 93),
    (16, 16, 0, 0, "MMMM", 94),
    (16, 16, 15, 6, "MK", 95),
    (24, 24, 0, 0, "MMMMMKKKK", 96),
    (24, 24, 12, 12, "AAAAGH", 103),
    (16, 16, 8, 7, "GHKKKK", 104),
    (16, 16, 10, 4, "MMMM", 105),
    (24, 24, 19, 8, "CCCC", 106),
    (24, 24, 5, 2, "agij", 107),
]

LETTERS = {
    "T": ["###", ".#.", ".#.", ".#.", ".#."],
    "H": ["#.#", "#.#", "###", "#.#", "#.#"],
    "E": ["###", "#..", "###", "#..", "###"],
    "N": ["##.", "#.#", "#.#", "#.#", "#.#"],
    "D": ["##.", "#.#", "#.#", "#.#", "##."],
}


def neighbours(c, r, w, h):
    return [((c + dc) % w, (r + dr) % h) for dc, dr in ((0, -1), (1, 0), (0, 1), (-1, 0))]


def reachable(grid, start):
    w, h = len(grid[0]), len(grid)
    seen = {start}
    todo = [start]
    while todo:
        c, r = todo.pop()
        for n in neighbours(c, r, w, h):
            if n not in seen and grid[n[1]][n[0]] != "#":
                seen.add(n)
                todo.append(n)
    return seen


def wall_up_unreachable(grid, start):
    seen = reachable(grid, start)
    for r, row in enumerate(grid):
        for c in range(len(row)):
            if (c, r) not in seen:
                row[c] = "#"
    return seen


def place_monsters(grid, start, letters, rng, seen):
    w, h = len(grid[0]), len(grid)

    def far(cell):
        dx = min((cell[0] - start[0]) % w, (start[0] - cell[0]) % w)
        dy = min((cell[1] - start[1]) % h, (start[1] - cell[1]) % h)
        return dx + dy >= 5

    free = sorted(c for c in seen if c != start and far(c) and grid[c[1]][c[0]] in ".")
    rng.shuffle(free)
    for letter, cell in zip(letters, free):
        c, r = cell
        grid[r][c] = letter.upper() if letter.isupper() else letter


def maze(w, h, start, letters, seed):
    """A maze in which at least two thirds of the open cells are reachable from the start."""
    while True:
        rows, reached, open_cells = maze_attempt(w, h, start, letters, seed)
        if 3 * reached >= 2 * open_cells:
            return rows
        seed += 1000


def maze_attempt(w, h, start, letters, seed):
    rng = random.Random(seed)
    grid = [["." for _ in range(w)] for _ in range(h)]
    for r in range(1, h, 2):
        for c in range(1, w, 2):
            grid[r][c] = "#"
    # Join the pillars with wall pieces.
    for r in range(h):
        for c in range(w):
            if grid[r][c] == "#" or (c, r) == start:
                continue
            if (r % 2 == 1) != (c % 2 == 1) and rng.random() < 0.42:
                grid[r][c] = "#"
    sc, sr = start
    grid[sr][sc] = "."
    open_cells = sum(row.count(".") for row in grid)
    seen = wall_up_unreachable(grid, start)
    grid[sr][sc] = "@"
    place_monsters(grid, start, letters, rng, seen)
    return ["".join(row) for row in grid], len(seen), open_cells


def the_end(w, h, start, letters):
    grid = [["." for _ in range(w)] for _ in range(h)]
    for word, top in (("THE", 6), ("END", 13)):
        left = (w - (4 * len(word) - 1)) // 2
        for k, ch in enumerate(word):
            for dr, line in enumerate(LETTERS[ch]):
                for dc, cell in enumerate(line):
                    if cell == "#":
                        grid[top + dr][left + 4 * k + dc] = "#"
    seen = wall_up_unreachable(grid, start)
    grid[start[1]][start[0]] = "@"
    spots = [(6, 20), (10, 20), (14, 20), (18, 20)]
    for letter, (c, r) in zip(letters, spots):
        assert (c, r) in seen
        grid[r][c] = letter
    return ["".join(row) for row in grid]


def level(index):
    w, h, sc, sr, letters, wall = TABLE[index]
    if index == 0:
        rows = LEVEL_1
    elif index == 20:
        rows = LEVEL_21
    elif index == 49:
        rows = the_end(w, h, (sc, sr), letters)
    else:
        rows = maze(w, h, (sc, sr), letters, 4700 + index)
    assert len(rows) == h and all(len(r) == w for r in rows), index
    assert rows[sr][sc] == "@", index
    return rows, wall


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join("game_specific", "pexil", "level_maps.cpp")
    lines = [
        "// Generated by tools/make_pexil_levels.py; edit that script and run it again.",
        "",
        '#include "game_specific/pexil/levels.hpp"',
        "",
        "namespace fenmoor::tallow::pexil {",
        "",
        "const level_definition level_table[50] = {",
    ]
    for i in range(len(TABLE)):
        rows, wall = level(i)
        lines.append("    {  // level %d" % (i + 1))
        lines.append("        {{")
        for row in rows:
            lines.append('            "%s",' % row)
        lines.append("        }},")
        lines.append("        %d," % wall)
        lines.append("    },")
    lines += ["};", "", "}  // namespace fenmoor::tallow::pexil", ""]
    with open(out, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
