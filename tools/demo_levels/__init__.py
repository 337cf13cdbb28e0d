"""Generator of the demo game's data: tile sets, maps, sprites, pictures and icons, written in the
game's own file formats under data/wendlark_demo (run: python3 tools/make_demo_levels.py [data folder]).

The shared pieces are pixels (pixel words and image helpers), formats (bitmap, map and file
writing), sprite_format (sprite descriptor text) and layout (tile size, zone sizes and the demo tile
set's tile numbers). Each level or set of sprites has a module of its own; __main__ writes them all.
Everything is generated here; nothing is taken from elsewhere."""
