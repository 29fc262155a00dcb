#!/usr/bin/python3
"""Writes a weather station's broadcast of the sample chart, as faxgen sends it.

Station polarity: black at the lower tone (1500 Hz), white at the upper. faxgen sends level 0 at
its lower tone and reads a PGM's white as level 0, so it is handed the chart as a negative. The
broadcast: the start tone, the phasing lines, the chart (each row twice, its width over the whole
line), the stop tone.

    make_broadcast.py FAXGEN OUT.wav SENT.pgm [--phasing N] [--rows FIRST:COUNT]

  SENT.pgm  the chart as sent, positive (255 white), for the score
  --rows    send only COUNT rows of the chart from row FIRST (default the whole 480)
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_CHART = os.path.join(HERE, "..", "..", "tools", "faxgen", "make_chart.py")


def pgm(width, height, pixels):
    return b"P5\n%d %d\n255\n" % (width, height) + bytes(pixels)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("faxgen")
    parser.add_argument("output")
    parser.add_argument("sent")
    parser.add_argument("--phasing", type=int, default=60)
    parser.add_argument("--rows", default="0:480")
    args = parser.parse_args()
    first, count = (int(v) for v in args.rows.split(":"))
    with tempfile.TemporaryDirectory() as scratch:
        drawn = os.path.join(scratch, "chart.pgm")
        subprocess.run([sys.executable, MAKE_CHART, drawn], check=True)
        with open(drawn, "rb") as f:
            data = f.read()
        width, height = 640, 480
        pixels = data[len(data) - width * height:]
        rows = pixels[first * width:(first + count) * width]
        with open(args.sent, "wb") as f:
            f.write(pgm(width, count, rows))
        negative = os.path.join(scratch, "negative.pgm")
        with open(negative, "wb") as f:
            f.write(pgm(width, count, bytes(255 - v for v in rows)))
        subprocess.run([args.faxgen, "-o", args.output, "--start-tone", "--phasing",
                        str(args.phasing), "--stop-tone", negative], check=True,
                       stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
