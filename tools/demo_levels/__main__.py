"""Writes every file of the demo data into the data folder given as the only argument (default:
data/wendlark_demo), calling each level's and sprite set's module in turn."""

import os
import sys

from .achievements import write_achievement_icons
from .arena import write_arena_data
from .borders import border_sprites
from .cave_devices import device_sprites
from .characters import character_sprites, critter_sprites
from .command_pictures import write_command_pictures
from .creatures import creature_sprites
from .crypt import write_crypt_data
from .curios import write_curios_data
from .demo_map import hills_map_bytes, map_bytes, meadow_front_map_bytes
from .demo_tileset import tile_image, tileset_bytes
from .demo_walker import sprite_image, sprite_text
from .depths import write_path_data
from .formats import bitmap_bytes, write
from .game_start import title_map_bytes, write_game_start_data
from .hex_reversi import hex_reversi_sprites
from .illustrations import illustration_image
from .meadow_riders import riding_sprites
from .menus import menu_sprites
from .people import people_sprites
from .phone import phone_data, phone_sprites
from .pixels import sheet
from .player import player_sprites
from .practice_target import target_sprite
from .station import write_station_data
from .vaults import write_vault_data
from .view_demo import view_hills_map_bytes, view_map_bytes, view_tile_image, view_tileset_bytes


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join("data", "wendlark_demo")
    w, h, px = sheet(4, 5, [tile_image(k) for k in range(20)])
    write(os.path.join(root, "bitmaps", "tilesets", "demo.1.bitmap"), bitmap_bytes(w, h, px))
    write(os.path.join(root, "tilesets", "demo.tileset"), tileset_bytes())
    write(os.path.join(root, "maps", "demo.map"), map_bytes())
    write(os.path.join(root, "maps", "title.map"), title_map_bytes())
    write(os.path.join(root, "maps", "hills.map"), hills_map_bytes())
    write(os.path.join(root, "maps", "meadow_front.map"), meadow_front_map_bytes())
    write_game_start_data(root)
    write_command_pictures(root)
    write_achievement_icons(root)
    w, h, px = sheet(4, 3, [view_tile_image(k) for k in range(10)])
    write(os.path.join(root, "bitmaps", "tilesets", "view.1.bitmap"), bitmap_bytes(w, h, px))
    write(os.path.join(root, "tilesets", "view.tileset"), view_tileset_bytes())
    write(os.path.join(root, "maps", "view_demo.map"), view_map_bytes())
    write(os.path.join(root, "maps", "view_hills.map"), view_hills_map_bytes())
    w, h, px = sprite_image()
    write(os.path.join(root, "bitmaps", "sprites", "demo_walker.diffuse.bitmap"), bitmap_bytes(w, h, px))
    write(os.path.join(root, "sprites", "demo_walker.tallow_sprite"), sprite_text("demo_walker").encode())
    for name, descriptor, (w, h, px) in (hex_reversi_sprites() + menu_sprites() + character_sprites() + border_sprites()
                                         + phone_sprites() + people_sprites() + player_sprites() + critter_sprites()
                                         + device_sprites() + creature_sprites() + [target_sprite()]):
        write(os.path.join(root, "bitmaps", "sprites", name + ".diffuse.bitmap"), bitmap_bytes(w, h, px))
        write(os.path.join(root, "sprites", name + ".tallow_sprite"), descriptor.encode())
    for name, descriptor, (w, h, px) in riding_sprites():
        write(os.path.join(root, "bitmaps", "sprites", name + ".diffuse.bitmap"), bitmap_bytes(w, h, px))
        write(os.path.join(root, "sprites", name + ".tallow_sprite"), descriptor.encode())
    for kind in ("hills", "tower"):
        w, h, px = illustration_image(kind)
        write(os.path.join(root, "bitmaps", "illustrations", kind + ".bitmap"), bitmap_bytes(w, h, px))
    phone_data(root)
    write_curios_data(root)
    write_path_data(root)
    write_arena_data(root)
    write_station_data(root)
    write_crypt_data(root)
    write_vault_data(root)


if __name__ == "__main__":
    main()
