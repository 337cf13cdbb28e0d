"""Sizes shared by the levels (the tile, the smallest zone, where the demo map's cave begins) and the
demo tile set's tiles as map cells name them."""

TILE = 32
# Every playable zone is at least as large as the game's view, so that no black band shows beside
# or below it: full screen at 1280 x 800 the view is 20 x 12.25 cells, at 1920 x 1080 (drawn at
# twice the size) 30 x 16.4. The camera never shows a map's first column and row, its last column
# and its last two rows, so a zone at the map's edges needs that much more: 32 x 20 cells, the
# last two rows ground that is never seen. The demo map: the meadow (columns 0 to 31) and, east of
# it, the cave (from CAVE_X on), its rock going on east of the cave's room.
MIN_ZONE_W, MIN_ZONE_H = 32, 20
# A window of 1280 x 640 shows the world at 1:1, 40 x 19.5 cells. Where a zone is as wide as that
# (the depths, the station), three more rows of ground below the floor make it high enough too, so
# that the window shows it without a black band below.
WINDOW_ZONE_H = 23
CAVE_X = MIN_ZONE_W
# Tiles of the demo tile set as map cells name them (tile index + 1).
CAVE_WALL, SKY = 9, 10
# The solid rock of the cave and the depths: natural stone, where the built places have brick.
ROCK = 14
# The floor under a hole the player climbs down (crouching on it): solid like the floor, so nobody
# falls in, but a dark shaft with a ladder shows where the way down is.
HOLE = 15
# A lamp on the wall behind an open space: the wall with an iron bracket and a lit glass. A cell
# with it holds the lamp glow too, which lights the wall around the glass.
WALL_LAMP = 16
# Brick drawn in front of the entities: the crypt's bone serpent leaps through walls and floor,
# and behind them it is hidden as it would be in the stone.
BRICK_IN_FRONT = 17
# A hook in the cave's wall at the bottom of its cell, from which a lantern hangs by its bail in the
# cell below.
WALL_HOOK = 24
# Rock drawn in front of the entities: a spear trap waits in the floor under its cell, hidden in the
# stone until it thrusts (behind the rock its spear showed through the floor). Its picture is the
# trap's plate, with spear points and warning stripes, so that the trap is seen before it strikes.
ROCK_IN_FRONT = 23
# The sides of the elevator's shaft on the layer its cabin runs on: solid, with no image, so the
# cabin's rider stays on the cabin floor, while the cave behind the shaft shows through.
SHAFT_SIDE = 18
# Water with no image: it swims and floats as water, while the layer in front shows the water. The
# meadow's pond is this on the player's layer and plain water on layer 1, where its glowfish swims:
# a light lights only its own layer, and on the player's layer the fish lit the dirt round the
# one-cell-deep pond.
UNSEEN_WATER = 22
# The meadow's distant view (its background layer) and the bush in front of it (its foreground
# layer): plain tiles, as only a layer map's plain tiles are drawn.
DISTANT_HILLTOP, DISTANT_HILLSIDE, FRONT_BUSH = 11, 12, 13
# The hollow the meadow's slime lives in, so that its first fight is fair: grass three quarters of a
# cell below the meadow's. Its hops (19.4 pixels high) never lift its feet to the rim, so it stays
# in the hollow and never reaches a player at the edge; at the top of each hop its body shows above
# the rim, where a sword swung at the edge strikes it. Tile edges lie on eighths of a cell: at 20
# pixels a hop reaches the feet of a player at the very edge, at 16 it leaves the hollow. A post at
# the edge keeps a player walking or jumping up to the slime out of the hollow, where the slime's
# hops go through the player: pointed, so that no jump holds on to its top (a blow reaches past it),
# and seven cells tall. A jump rises 92 pixels (108 from the step east of it), but drawing the sword
# in mid-air ends the jump where the player is, and the jump key still held jumps again from there:
# such a second jump rises up to 200 pixels above the grass, and cleared a post four cells tall.
HOLLOW, HOLLOW_DEPTH, POST, POST_TOP = 19, 24, 20, 21
HOLLOW_CELL = (1, 8)
POST_TOP_CELL, POST_CELLS = (2, 1), tuple((2, y) for y in range(2, 7))  # and the player's entry below them
POST_WIDTH = 4
