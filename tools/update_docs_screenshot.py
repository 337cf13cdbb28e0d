#!/usr/bin/env python3
"""Copies the end-to-end test's picture of the running game into docs/velloran.png.

The picture is made by the test, never drawn by hand: run the playthrough test first, e.g.

    build/test/playthrough_tests --gtest_filter=*from_a_new_game*

which writes "playthrough_depths.png" (the depths below the gallery of monsters, software driver)
into the folder it runs in; then

    python3 tools/update_docs_screenshot.py [that folder]      (default: build/test)

The test writes its PNGs with uncompressed image data; this step only compresses the same pixels
(zlib level 9) and leaves every other chunk as it is.
"""

import os
import struct
import sys
import zlib

PICTURE = "playthrough_depths.png"
TARGET = os.path.join("docs", "velloran.png")
SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunks(data):
    """(type, body) of each chunk of a PNG file."""
    if not data.startswith(SIGNATURE):
        raise ValueError("not a PNG file")
    at = len(SIGNATURE)
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def recompressed(data):
    parts = list(chunks(data))
    pixels = zlib.decompress(b"".join(body for kind, body in parts if kind == b"IDAT"))
    out = bytearray(SIGNATURE)
    for kind, body in parts:
        if kind == b"IDAT":
            continue
        if kind == b"IEND":
            out += chunk(b"IDAT", zlib.compress(pixels, 9))
        out += chunk(kind, body)
    return bytes(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join("build", "test")
    source = os.path.join(folder, PICTURE)
    with open(source, "rb") as f:
        data = recompressed(f.read())
    os.makedirs(os.path.dirname(TARGET), exist_ok=True)
    with open(TARGET, "wb") as f:
        f.write(data)
    print("%s -> %s (%d bytes)" % (source, TARGET, len(data)))


if __name__ == "__main__":
    main()
