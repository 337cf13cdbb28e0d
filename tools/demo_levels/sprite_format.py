"""The text of sprite descriptors: quoting, nested values, boxes and polygons, and the builders of
whole descriptors with their sheets (one frame per image, frames per direction, layered sprites)."""

from .pixels import image_row


def layered_sprite(name, w, h, origin, animations, layer_names=("body",), variants=1, attack=None, hit=False):
    """(name, descriptor, sheet) of a sprite whose frames stack one image per named layer.
    animations: [(animation, [[image per layer] per variant])] for still ones, or
    [(animation, frame count, [[image per layer] per frame, variant after variant])]; origin: the
    image point at the sprite's position. The local bounds are the image's box around that point.
    attack: None, or a function of the variant giving (attack polygons, attack vector) of its
    frames; hit: the image's box is the hit zone of every frame."""
    images, anims = [], []
    ox, oy = origin
    for entry in animations:
        anim, rows = entry[0], entry[-1]
        count = entry[1] if len(entry) == 3 else 1
        frames = []
        for k, layer_images in enumerate(rows):
            placements = []
            for image in layer_images:
                images.append(image)
                placements += [[-ox, -oy], len(images)]
            zones, vector = attack(k // count) if attack else ([], [0, 0])
            hits = [box_polygon(-ox, -oy, w - ox, h - oy)] if hit else []
            frames += [placements, box(0, 0, w, h), box(-ox, -oy, w - ox, h - oy), zones, hits, [],
                       [0, 0], [0, 0], [0, 0], [0, 0], [0, 0], vector, [box(0, 0, 0, 0), []]]
        anims.append([anim, "", 0, "", [box(0, 0, count, len(rows) // count), frames]])
    sheet_w, _, sheet_px = image_row(images)
    items = ["tallow sprite", 142, 0, name, box(0, 0, w, h), box(-ox, -oy, w - ox, h - oy), anims,
             [box(i * w, 0, (i + 1) * w, h) for i in range(len(images))],
             [[n, i] for i, n in enumerate(layer_names)],
             sum(([n, i, "", "", "", 0] for i, n in enumerate(layer_names)), []), [], False, variants]
    return (name, "".join(text_value(v, 0) for v in [items]), (sheet_w, h, sheet_px))


def q(s):
    return "'" + s.replace("\\", "\\\\").replace("'", "\\'") + "'"


def text_value(v, depth):
    pad = "  " * depth
    if isinstance(v, bool):
        return pad + ("true" if v else "false") + ",\n"
    if isinstance(v, int):
        return pad + str(v) + ",\n"
    if isinstance(v, str):
        return pad + q(v) + ",\n"
    return pad + "[\n" + "".join(text_value(e, depth + 1) for e in v) + pad + "],\n"


def box(x0, y0, x1, y1):
    return [[x0, y0], [x1, y1]]


def box_polygon(x0, y0, x1, y1):
    """A rectangle as a zone's polygon."""
    return [[x0, y0], [x1, y0], [x1, y1], [x0, y1]]


def still_frame(image, w, h, point=(0, 0), hit=False, top=None):
    """A centred frame; with hit, its whole box is its hit zone (something a sword or a trap can
    strike). top: the image's top row relative to the position, when it is not centred on it."""
    y0 = -(h // 2) if top is None else top
    hits = [box_polygon(-(w // 2), y0, w - w // 2, y0 + h)] if hit else []
    return [
        [[-(w // 2), y0], image],                # the one layer: offset, image
        box(0, 0, w, h),                         # frame box
        box(-(w // 2), y0, w - w // 2, y0 + h),  # local bounds
        [], hits, [],                            # no attack or block zones
        list(point), list(point), list(point), list(point), list(point), list(point),  # the six points
        [box(0, 0, 0, 0), []],                   # no alpha blocks
    ]


def ui_sprite(name, animations, point=(0, 0), frame_fn=None, sprite_bounds=None, hit=False):
    """animations: [(animation name, [[image per frame] per direction])], all images one size.
    frame_fn(image index, w, h) makes each frame (a still, centred frame unless given, hit as
    still_frame's); sprite_bounds replaces the centred bounds. Returns the descriptor text and the
    sheet (width, height, pixels)."""
    images = []
    anims = []
    for anim_name, rows in animations:
        frames = []
        for row in rows:
            for w, h, px in row:
                images.append((w, h, px))
                frames += frame_fn(len(images), w, h) if frame_fn else still_frame(len(images), w, h, point, hit)
        anims.append([anim_name, "", 0, "", [box(0, 0, len(rows[0]), len(rows)), frames]])
    w, h = images[0][0], images[0][1]
    sheet_w, _, sheet_px = image_row(images)
    directions = max(len(rows) for _, rows in animations)
    items = [
        "tallow sprite",
        142,
        0,
        name,
        box(0, 0, w, h),
        sprite_bounds or box(-(w // 2), -(h // 2), w - w // 2, h - h // 2),
        anims,
        [box(i * w, 0, (i + 1) * w, h) for i in range(len(images))],
        [["body", 0]],
        ["body", 0, "", "", "", 0],
        [],
        False,
        directions,
    ]
    return "".join(text_value(v, 0) for v in [items]), (sheet_w, h, sheet_px)


def compact_value(v):
    """The text format without indentation: one line per animation keeps big sprites small."""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, str):
        return q(v)
    return "[" + ",".join(compact_value(e) for e in v) + "]"


def sprite_with_frames(name, bounds, animations, images, directions, layer_names=("body",)):
    """animations: [(animation name, frames per direction, [frame per direction])]."""
    iw, ih = images[0][0], images[0][1]
    sheet_w, _, sheet_px = image_row(images)
    items = [
        "tallow sprite",
        142,
        0,
        name,
        box(0, 0, iw, ih),
        bounds,
        [[a, "", 0, "", [box(0, 0, count, directions), sum(frames, [])]] for a, count, frames in animations],
        [box(i * iw, 0, (i + 1) * iw, ih) for i in range(len(images))],
        [[n, i] for i, n in enumerate(layer_names)],
        sum(([n, i, "", "", "", 0] for i, n in enumerate(layer_names)), []),
        [],
        False,
        directions,
    ]
    return "[\n" + "".join(compact_value(v) + ",\n" for v in items) + "]\n", (sheet_w, ih, sheet_px)
