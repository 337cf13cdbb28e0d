"""The phone: its picture, its keys' sprites and its apps' icons."""

import math
import os

from .formats import bitmap_bytes, write
from .pixels import TRANSPARENT, blob_image, noise, pixel, shade
from .sprite_format import ui_sprite


def phone_picture():
    """704 x 1040: a dark rounded body, the 640 x 480 screen at (32, 32) and a lighter keypad panel."""
    w, h = 704, 1040
    radius = 48
    px = []
    for y in range(h):
        for x in range(w):
            cx = min(max(x, radius), w - 1 - radius)
            cy = min(max(y, radius), h - 1 - radius)
            if math.hypot(x - cx, y - cy) > radius:
                px.append(TRANSPARENT)
            elif 28 <= x < 676 and 28 <= y < 516:
                px.append(pixel(20, 24, 30))  # the screen's bezel; the app covers the inside
            elif 20 <= x < 684 and 524 <= y < 1020:
                px.append(pixel(*shade((70, 74, 84), 0.95 + 0.1 * noise(x // 4, y // 4, 5))))
            else:
                px.append(pixel(*shade((44, 48, 58), 0.95 + 0.1 * noise(x // 4, y // 4, 6))))
    return w, h, px


def phone_key_image(lit):
    """192 x 96: a rounded key, brighter when lit."""
    face, rim = ((120, 190, 255), (60, 110, 200)) if lit else ((150, 155, 165), (90, 94, 104))
    def shape(x, y):
        if not (0 <= x < 192 and 0 <= y < 96):
            return False
        cx, cy = min(max(x, 24), 167), min(max(y, 24), 71)
        return math.hypot(x - cx, y - cy) <= 24
    return blob_image(192, 96, face, rim, shape)


def phone_sprites():
    """(name, descriptor, sheet) of the phone's key, its image centred on the origin."""
    return [("phone_button",) + ui_sprite("phone_button", [("idle", [[phone_key_image(False)]]),
                                                             ("pressed", [[phone_key_image(True)]])])]


def app_icon(kind):
    """64 x 64 icons of the phone's home menu."""
    def inside(x, y):
        if not (0 <= x < 64 and 0 <= y < 64):
            return False
        if kind == "call":  # a handset: two ear pieces joined by an arc
            d = math.hypot(x - 32, y - 40)
            return (18 <= d <= 26 and y <= 40) or (abs(x - 12) < 8 and 34 <= y < 48) or (abs(x - 52) < 8 and 34 <= y < 48)
        if kind == "ringtone":  # a bell
            return (abs(x - 32) < 6 + (y - 8) * 0.45 and 8 <= y < 46) or (abs(x - 32) < 26 and 46 <= y < 50) or math.hypot(x - 32, y - 54) < 5
        if kind == "number_incrementor":  # a plus sign
            return (abs(x - 32) < 7 and 8 <= y < 56) or (abs(y - 32) < 7 and 8 <= x < 56)
        return math.hypot(x - 32, y - 32) < 24 and not (x > 32 and abs(y - 32) < (x - 32) * 0.7)  # pexil: a muncher
    colours = {"call": ((90, 210, 110), (30, 120, 50)), "ringtone": ((250, 210, 80), (160, 120, 20)),
               "number_incrementor": ((120, 170, 255), (40, 80, 170)), "pexil": ((255, 230, 60), (170, 130, 0))}
    face, rim = colours[kind]
    return blob_image(64, 64, face, rim, inside)


def phone_data(root):
    w, h, px = phone_picture()
    write(os.path.join(root, "bitmaps", "phone.2.bitmap"), bitmap_bytes(w, h, px))
    for kind in ("call", "ringtone", "number_incrementor", "pexil"):
        w, h, px = app_icon(kind)
        write(os.path.join(root, "bitmaps", "app_icons", kind + ".bitmap"), bitmap_bytes(w, h, px))
