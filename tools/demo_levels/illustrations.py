"""The books' illustrations: "hills", "tower" and "vault", small pictures drawn from noise."""

import math

from .pixels import noise, pixel, shade


def illustration_image(kind):
    """A small picture for a book: "hills" (hills under a sun), "tower" (a tower at night) or "vault"
    (an arch of brick beside its ghostly twin)."""
    w, h = 96, 56
    px = []
    for y in range(h):
        for x in range(w):
            if kind == "vault":
                c = shade((40, 35, 45), 0.9 + 0.2 * noise(x, y, 7))
                for cx, tint in ((28, (160, 60, 45)), (68, (150, 170, 230))):
                    d = math.hypot(x - cx, (y - 26) * 1.2)
                    if 14 < d < 22 and y < 50 or (abs(x - cx) > 14 and abs(x - cx) < 22 and 26 <= y < 50):
                        c = shade(tint, 0.8 + 0.3 * noise(x, y, 8))
                if y >= 50:
                    c = (70, 60, 55)
            elif kind == "hills":
                sky = shade((120, 170, 225), 1.1 - 0.4 * y / h)
                c = sky
                if math.hypot(x - 72, y - 14) < 8:
                    c = (250, 220, 90)
                ground = 38 + 7 * math.sin(x / 11.0) + 4 * math.sin(x / 5.0 + 1)
                if y > ground:
                    c = shade((80, 150, 70), 0.85 + 0.2 * noise(x, y, 3))
            else:
                c = shade((25, 30, 60), 1.0 + 0.3 * y / h)
                if noise(x, y, 5) > 0.985:
                    c = (230, 230, 200)
                if 40 <= x <= 54 and y > 12:
                    c = shade((95, 90, 100), 0.9 + 0.2 * noise(x, y, 6))
                    if 45 <= x <= 49 and 20 <= y <= 26:
                        c = (240, 200, 90)
                if 38 <= x <= 56 and 8 <= y <= 12 and (x - 38) % 4 < 2:
                    c = (95, 90, 100)
                if y > 50:
                    c = (30, 50, 30)
            px.append(pixel(*c))
    return w, h, px
