#!/usr/bin/env python3
"""Writes the demo game's generated data: its tile sets, maps, sprites, pictures and icons, in the
game's own file formats. The generator is the package demo_levels beside this script (one module
per level or sprite set, plus the shared file formats and pixel helpers); this script runs it.

    python3 tools/make_demo_levels.py [data folder]     (default: data/wendlark_demo)

The output is committed under data/; run this again after changing the generator. Everything is
generated here; nothing is taken from elsewhere.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_levels.__main__ import main  # noqa: E402

if __name__ == "__main__":
    main()
