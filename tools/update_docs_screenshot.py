#!/usr/bin/env python3
"""Copies the end-to-end tests' pictures of the running game into docs/ for the README.

The pictures are made by the tests, never drawn by hand: run the playthrough tests first, e.g.

    build/test/playthrough_tests --gtest_filter=*from_a_new_game*:person_playthrough.*

which write "playthrough_depths.png" (the depths below the gallery of monsters, software driver)
and the person-like playthrough's pictures of the meadow, the depths and the crypt's first boss
("person_meadow.png", "person_depths.png", "person_crypt_boss.png") into the folder they run in
(under ctest, as tools/build-and-test.sh runs them: build/test/app); then, from the top folder,

    python3 tools/update_docs_screenshot.py [that folder]      (default: build/test/app)

A picture the folder lacks is named and left as it is in docs/.

The test writes its PNGs with uncompressed image data; this step only compresses the same pixels
(zlib level 9) and leaves every other chunk as it is.
"""

import os
import struct
import sys
import zlib

PICTURES = [
    ("playthrough_depths.png", os.path.join("docs", "velloran.png")),
    ("person_meadow.png", os.path.join("docs", "meadow.png")),
    ("person_depths.png", os.path.join("docs", "depths.png")),
    ("person_crypt_boss.png", os.path.join("docs", "crypt_boss.png")),
]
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
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join("build", "test", "app")
    copied = 0
    for picture, target in PICTURES:
        source = os.path.join(folder, picture)
        if not os.path.exists(source):
            print("%s: not there, %s left as it is" % (source, target))
            continue
        with open(source, "rb") as f:
            data = recompressed(f.read())
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        print("%s -> %s (%d bytes)" % (source, target, len(data)))
        copied += 1
    if copied == 0:
        sys.exit("no picture found in %s: run the playthrough tests there first" % folder)


if __name__ == "__main__":
    main()
