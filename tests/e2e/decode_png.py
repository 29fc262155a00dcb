#!/usr/bin/env python3
"""Decodes a PNG with Pillow, for the archive's end-to-end tests: writes the
picture's pixels (a palette index a byte, row by row) to LEVELS and prints a
line of JSON with its mode, size, bit depth and palette.

usage: decode_png.py PICTURE.png LEVELS
"""

import json
import sys

try:
    from PIL import Image
except ImportError:
    sys.exit("decode_png: Pillow is missing (Debian package python3-pil)")

with Image.open(sys.argv[1]) as picture:
    picture.load()
    facts = {"mode": picture.mode, "width": picture.width, "height": picture.height,
             "format": picture.format, "palette": None}
    if picture.mode == "P":
        colours = picture.getpalette() or []
        facts["palette"] = [colours[i:i + 3] for i in range(0, len(colours), 3)]
    with open(sys.argv[2], "wb") as out:
        out.write(picture.tobytes())
print(json.dumps(facts))
