"""Creatures placed on the demo map: critters on the meadow, a fish in the pond, monsters in the
cave, the elder and the meadow's slime; their tags and cells."""

from .layout import CAVE_WALL, CAVE_X, HOLLOW_CELL, SKY


# The columns of the two knobs of rock hanging from the cave's ceiling (row 1) that the spider
# crawls between: east of the thorn bush, west of the elevator.
SPIDER_CEILING = (CAVE_X + 16, CAVE_X + 23)


# (tag, zone index, tiles, (x, y, layer)) of each creature placed on the demo map.
CREATURES = [
    ("ccamel", 1, [], (13, 7, 0)),
    ("cgoat", 1, [], (0, 7, 0)),
    ("@spawn:bird()", 1, [], (5, 7, 0)),  # far enough from the player's start not to take off at once
    ("@spawn:frog()", 1, [], (4, 6, 0)),  # on the step
    ("cglowfish", 1, [4], (7, 8, 1)),  # in the pond's water of layer 1 (see UNSEEN_WATER)
    ("@spawn:snail()", 2, [], (CAVE_X + 3, 1, 0)),
    # The spider crawls the ceiling between two knobs of rock (SPIDER_CEILING), over a stretch of
    # the way east where nothing asks a player to stop: it drops on a player who stands still
    # below it, and along the whole ceiling it followed a player east and dropped on whoever
    # stopped at the trap, the thorn bush or the elevator's call button.
    # It is placed against the ceiling (data/wendlark_demo/quillon/cave_spider.quillon).
    ("@spawn:make_cave_spider()", 2, [], (SPIDER_CEILING[0] + 3, 1, 0)),
    ("@spawn:hive()", 2, [], (CAVE_X + 1, 1, 0)),
    ("cmoth", 2, [], (CAVE_X + 4, 3, 0)),
    ("@spawn:wandering_shade()", 2, [], (CAVE_X + 3, 7, 0)),
    # The elder by the camel east of the pond, who gives the sword, and a weak creature to try it on
    # in the hollow at the meadow's west end, beside the practice target, where the elder sends the
    # player first: it wakes when a player with a sword comes to the hollow's edge, not while the
    # elder speaks, and its hops never take it out of the hollow. The elder drops from row 6 onto
    # the grass, the slime is placed at the height of the grass and drops into the hollow. The elder
    # stands west of the camel, on the side a newcomer comes from: in the camel's column he stood
    # behind its body, and a player talking to him hid the rest of him.
    ("@spawn:make_elder():*elder", 1, [], (12, 6, 0)),
    ("@spawn:make_meadow_slime()", 1, [], (HOLLOW_CELL[0], 6, 0)),
]
CREATURE_TAGS = [tag for tag, _, _, _ in CREATURES]


def creature_cells(first_tag):
    """The map cells of the creatures, in the order of CREATURES; their tags follow first_tag."""
    return [(tiles or [SKY if zone == 1 else CAVE_WALL], [], first_tag + i, zone)
            for i, (_, zone, tiles, _) in enumerate(CREATURES)]


def creature_cell(x, y, layer, first):
    """The cell index of a creature's cell at (x, y, layer), or None."""
    for i, (_, _, _, at) in enumerate(CREATURES):
        if at == (x, y, layer):
            return first + i
    return None
