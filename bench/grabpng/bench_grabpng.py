#!/usr/bin/env python3
"""Times grabpng on the pictures of bench_grabpcx.py, next to grabpcx and to
ImageMagick's convert of the same raw picture (gray:, 640x480, 8-bit) to PNG.
Each figure is the whole run of the program, start-up included; the median and
the fastest of the runs are shown, with the file sizes.

usage: bench_grabpng.py GRABPNG GRABPCX [RUNS]
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "grabpcx"))
from bench_grabpcx import HEIGHT, PICTURES, WIDTH, find_convert, print_scale, timed  # noqa: E402


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    grabpng, grabpcx = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) == 4 else 20
    convert = find_convert("bench_grabpng")

    with tempfile.TemporaryDirectory() as work:
        print_scale(work, runs)
        print(f"{'picture':22} {'grabpng':>17} {'size':>7}   {'grabpcx':>17} {'size':>7}   "
              f"{'convert to PNG':>17} {'size':>7}")
        for name, make in PICTURES:
            with open(os.path.join(work, "grab0.raw"), "wb") as f:
                f.write(make())
            columns = []
            for command, output in [
                ([grabpng, "grab0.raw"], "grab0.png"),
                ([grabpcx, "grab0.raw"], "grab0.PCX"),
                ([convert, "-size", f"{WIDTH}x{HEIGHT}", "-depth", "8", "gray:grab0.raw", "im.png"],
                 "im.png"),
            ]:
                median, fastest = timed(command, work, runs)
                size = os.path.getsize(os.path.join(work, output))
                columns.append(f"{median:8.2f} / {fastest:6.2f} {size:7}")
            print(f"{name:22} " + "   ".join(columns))


if __name__ == "__main__":
    main()
