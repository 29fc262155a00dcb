#!/usr/bin/env python3
"""Converts the same grabs with grabpng and grabpcx and reads both pictures
back with Pillow: the PNG must be indexed, 4 bits a pixel, with exactly the 16
greys of the PCX palette (entry i: 255 - 16 i), and both must give every pixel's
level and grey exactly.

usage: grabpng_matches_grabpcx.py GRABPNG GRABPCX RECEIVED_GRAB
"""

import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

try:
    from PIL import Image
except ImportError:
    sys.exit("grabpng_matches_grabpcx: Pillow is missing (Debian package python3-pil)")

WIDTH, HEIGHT = 640, 480


def noise():
    rng = random.Random(5)
    return bytes(rng.randrange(16) for _ in range(WIDTH * HEIGHT))


def steps():
    """Every level in columns of 40, so each row holds all 16."""
    return bytes((x // 40) % 16 for _ in range(HEIGHT) for x in range(WIDTH))


def chunks(data):
    """The PNG's chunks as (type, body), with their CRCs checked."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    at, found = 8, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        kind, body = data[at + 4 : at + 8], data[at + 8 : at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length : at + 12 + length])
        assert zlib.crc32(kind + body) == crc, f"bad CRC in {kind}"
        found.append((kind, body))
        at += 12 + length
    return found


def check(name, grab, grabpng, grabpcx, work):
    with open(os.path.join(work, name + ".raw"), "wb") as f:
        f.write(grab)
    for program in (grabpng, grabpcx):
        run = subprocess.run([program, name + ".raw"], cwd=work, capture_output=True, text=True)
        if run.returncode != 0:
            return [f"{name}: {os.path.basename(program)} exited {run.returncode}: {run.stderr}"]
    png, pcx = os.path.join(work, name + ".png"), os.path.join(work, name + ".PCX")
    problems = []

    with open(png, "rb") as f:
        found = dict(chunks(f.read()))
    width, height, depth, colour = struct.unpack(">IIBB", found[b"IHDR"][:10])
    if (width, height, depth, colour) != (WIDTH, HEIGHT, 4, 3):
        problems.append(f"{name}: IHDR {width}x{height}, depth {depth}, colour type {colour}")
    greys = bytes(g for i in range(16) for g in (255 - 16 * i,) * 3)
    if found.get(b"PLTE") != greys:
        problems.append(f"{name}: the palette is not the 16 greys of the PCX file")

    with Image.open(png) as a, Image.open(pcx) as b:
        if a.format != "PNG" or a.mode != "P" or a.size != (WIDTH, HEIGHT):
            problems.append(f"{name}: Pillow sees {a.format} {a.mode} {a.size}")
        elif a.tobytes() != b.tobytes() or a.tobytes() != grab:
            problems.append(f"{name}: the levels differ from the PCX file's or the grab's")
        elif a.convert("L").tobytes() != b.convert("L").tobytes():
            problems.append(f"{name}: the greys differ from the PCX file's")
    print(f"{name}: PNG {os.path.getsize(png)} bytes, PCX {os.path.getsize(pcx)} bytes, "
          f"{'FAILED' if problems else 'same pixels'}")
    return problems


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    grabpng, grabpcx = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with open(sys.argv[3], "rb") as f:
        received = f.read()
    problems = []
    with tempfile.TemporaryDirectory() as work:
        for name, grab in [("received", received), ("noise", noise()), ("steps", steps())]:
            assert len(grab) == WIDTH * HEIGHT
            problems += check(name, grab, grabpng, grabpcx, work)
    for p in problems:
        print(p, file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
