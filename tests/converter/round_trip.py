#!/usr/bin/env python3
"""Converts grabs with grabpcx and decodes the PCX files with two readers that
share no code with it, Pillow and netpbm's pcxtoppm. Both must give back every
pixel exactly (tolerance 0): Pillow the palette index and the grey, pcxtoppm
the grey, where level i is shown as grey 255 - 16 i.

usage: round_trip.py GRABPCX PCXTOPPM
"""

import os
import random
import subprocess
import sys
import tempfile

try:
    from PIL import Image
except ImportError:
    sys.exit("round_trip: Pillow is missing (Debian package python3-pil)")

WIDTH, HEIGHT = 640, 480
DONE = "\nworking" + "." * 69 + "\n\n"


def grey(level):
    return 255 - 16 * level


def long_runs():
    """All 16 levels in runs of 1 to 700 pixels that run across row ends."""
    rng = random.Random(7)
    out = bytearray()
    level = 0
    while len(out) < WIDTH * HEIGHT:
        out += bytes([level]) * rng.choice([1, 1, 2, 3, 62, 63, 64, 65, 126, 127, 200, 640, 700])
        level = (level + rng.randrange(1, 16)) % 16
    return bytes(out[: WIDTH * HEIGHT])


def no_equal_neighbours():
    """The largest code: no two neighbours in a row are equal."""
    return bytes((x + y) % 16 for y in range(HEIGHT) for x in range(WIDTH))


def noise_with_marked_corner():
    """Random levels; the bottom-right pixel differs from the one before it."""
    rng = random.Random(11)
    out = bytearray(rng.randrange(16) for _ in range(WIDTH * HEIGHT))
    out[-2], out[-1] = 14, 15
    return bytes(out)


def bands():
    """Every row a single level, so each row ends where the next begins."""
    return bytes((y // 3) % 16 for y in range(HEIGHT) for _ in range(WIDTH))


def read_ppm(data):
    """Parses a binary P6 picture; returns width, height and the pixel bytes."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at : at + 1].isspace():
            at += 1
        if data[at : at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while not data[at : at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit P6 picture")
    return int(fields[1]), int(fields[2]), data[at + 1 :]


def check(name, grab, grabpcx, pcxtoppm, work):
    problems = []
    with open(os.path.join(work, name + ".raw"), "wb") as f:
        f.write(grab)
    run = subprocess.run([grabpcx, name + ".raw"], cwd=work, capture_output=True, text=True)
    if run.returncode != 0 or run.stdout != DONE:
        return [f"{name}: grabpcx exited {run.returncode} saying {run.stdout!r}"]
    pcx = os.path.join(work, name + ".PCX")

    with Image.open(pcx) as image:
        if image.format != "PCX" or image.mode != "P" or image.size != (WIDTH, HEIGHT):
            problems.append(f"{name}: Pillow sees {image.format} {image.mode} {image.size}")
        else:
            indices = image.tobytes()
            if indices != grab:
                first = next(i for i in range(len(grab)) if indices[i] != grab[i])
                problems.append(f"{name}: Pillow index differs first at pixel {first}")
            greys = image.convert("L").tobytes()
            expected = bytes(grey(level) for level in grab)
            if greys != expected:
                problems.append(f"{name}: Pillow grey differs")

    ppm = subprocess.run([pcxtoppm, pcx], capture_output=True)
    if ppm.returncode != 0:
        problems.append(f"{name}: pcxtoppm failed: {ppm.stderr.decode(errors='replace')}")
    else:
        width, height, rgb = read_ppm(ppm.stdout)
        expected = bytes(g for level in grab for g in (grey(level),) * 3)
        if (width, height) != (WIDTH, HEIGHT) or rgb != expected:
            problems.append(f"{name}: pcxtoppm gives {width}x{height}, pixels differ")
    print(f"{name}: {os.path.getsize(pcx)} bytes, {'FAILED' if problems else 'ok'}")
    return problems


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    grabpcx, pcxtoppm = os.path.abspath(sys.argv[1]), sys.argv[2]
    if not os.access(pcxtoppm, os.X_OK):
        sys.exit(f"round_trip: pcxtoppm not found ({pcxtoppm}); Debian package netpbm")
    problems = []
    with tempfile.TemporaryDirectory() as work:
        for name, grab in [
            ("runs", long_runs()),
            ("alter", no_equal_neighbours()),
            ("noise", noise_with_marked_corner()),
            ("bands", bands()),
        ]:
            assert len(grab) == WIDTH * HEIGHT and set(grab) == set(range(16))
            problems += check(name, grab, grabpcx, pcxtoppm, work)
        size = os.path.getsize(os.path.join(work, "alter.PCX"))
        if size != 308097:
            problems.append(f"alter: {size} bytes, the largest code is 308097")
    for p in problems:
        print(p, file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
