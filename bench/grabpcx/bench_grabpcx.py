#!/usr/bin/env python3
"""Times grabpcx on grab files of different kinds next to ImageMagick's convert
of the same raw picture (gray:, 640x480, 8-bit) to PCX. Each figure is the
whole run of the program, start-up included, as a user meets it; the median
and the fastest of the runs are shown, with the start of an empty process
(/bin/true) for scale.

usage: bench_grabpcx.py GRABPCX [RUNS]
"""

import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 640, 480


def chart():
    """A received weather chart stand-in: smooth shading with lines and specks."""
    rng = random.Random(1)
    out = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            level = ((x - 320) ** 2 + (y - 240) ** 2) // 2400 % 16
            if x % 80 == 0 or y % 60 == 0:
                level = 15
            elif rng.random() < 0.02:
                level = rng.randrange(16)
            out.append(level)
    return bytes(out)


def noise():
    rng = random.Random(2)
    return bytes(rng.randrange(16) for _ in range(WIDTH * HEIGHT))


PICTURES = [
    ("one level", lambda: bytes(WIDTH * HEIGHT)),
    ("chart", chart),
    ("noise", noise),
    ("no equal neighbours", lambda: bytes((x + y) % 16 for y in range(HEIGHT) for x in range(WIDTH))),
]


def timed(command, cwd, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times), min(times)


def find_convert(who):
    convert = "/usr/bin/convert" if os.access("/usr/bin/convert", os.X_OK) else shutil.which("convert")
    if convert is None:
        sys.exit(f"{who}: ImageMagick's convert is missing (Debian package imagemagick)")
    return convert


def print_scale(work, runs):
    """The heading, and the start of an empty process for scale."""
    median, fastest = timed(["/bin/true"], work, runs)
    print(f"{runs} runs each; median / fastest in ms, file size in bytes")
    print(f"{'empty process':22} {median:8.2f} / {fastest:6.2f}")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    grabpcx = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) == 3 else 20
    convert = find_convert("bench_grabpcx")

    with tempfile.TemporaryDirectory() as work:
        print_scale(work, runs)
        print(f"{'picture':22} {'grabpcx':>17} {'size':>7}   {'convert':>17} {'size':>7}")
        for name, make in PICTURES:
            with open(os.path.join(work, "grab0.raw"), "wb") as f:
                f.write(make())
            ours = timed([grabpcx, "grab0.raw"], work, runs)
            theirs = timed(
                [convert, "-size", f"{WIDTH}x{HEIGHT}", "-depth", "8", "gray:grab0.raw", "im.pcx"],
                work,
                runs,
            )
            ours_size = os.path.getsize(os.path.join(work, "grab0.PCX"))
            theirs_size = os.path.getsize(os.path.join(work, "im.pcx"))
            print(
                f"{name:22} {ours[0]:8.2f} / {ours[1]:6.2f} {ours_size:7}   "
                f"{theirs[0]:8.2f} / {theirs[1]:6.2f} {theirs_size:7}"
            )


if __name__ == "__main__":
    main()
