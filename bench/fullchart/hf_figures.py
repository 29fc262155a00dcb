#!/usr/bin/python3
"""The full chart through HF channels: the sample chart, drawn at 1809 pixels a line, sent by
faxgen with its start tone, 60 phasing lines and stop tone; sent through tests/hf/hf_channel.py
(GNU Radio's fading models, noise in the radio's band, drift, a carrier) with fixed seeds;
received by the built skyrx on the fast clock with the operator and the archive; and NAME-full.png
scored against the picture sent, geometry fitted (the best of small shifts): the share of pixels
exact and within one of the 16 levels. Prints one line a channel.

    hf_figures.py BUILD_DIR [--rows N] [--channel NAME] [--keep DIR]
"""

import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
# name: hf_channel.py's arguments
CHANNELS = [
    ("band-pass only", ["--channel", "clean"]),
    ("white noise 20 dB", ["--channel", "awgn", "--snr", "20"]),
    ("white noise 10 dB", ["--channel", "awgn", "--snr", "10"]),
    ("white noise 5 dB", ["--channel", "awgn", "--snr", "5"]),
    ("good 10 dB", ["--channel", "good", "--snr", "10"]),
    ("moderate 10 dB", ["--channel", "moderate", "--snr", "10"]),
    ("poor 10 dB", ["--channel", "poor", "--snr", "10"]),
    ("carrier 10 dB down, 20 dB", ["--channel", "awgn", "--snr", "20", "--carrier", "1900:-10"]),
    ("drift 3 to 6 Hz, 20 dB", ["--channel", "awgn", "--snr", "20", "--drift", "3:6"]),
]
WIDTH = 1809


def sample_chart(rows):
    with Image.open(os.path.join(SOURCE, "samples", "chart.pgm")) as chart:
        grey = np.asarray(chart, dtype=np.int32)[:rows]
    levels = (2 * (255 - grey) * 15 + 255) // 510
    columns = np.arange(WIDTH) * grey.shape[1] // WIDTH
    return levels[:, columns]


def score(full, sent):
    best = (0.0, 0.0)
    for dy in range(-2, 3):
        for dx in range(-6, 7):
            a = full[max(0, dy):, max(0, dx):]
            b = sent[max(0, -dy):, max(0, -dx):]
            h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
            d = np.abs(a[:h, :w] - b[:h, :w])
            # Lines missing count as wrong.
            total = sent.size
            exact, within = np.sum(d == 0) / total, np.sum(d <= 1) / total
            if within > best[1]:
                best = (exact, within)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--rows", type=int, default=240)
    parser.add_argument("--channel", default=None)
    parser.add_argument("--keep", default=None)
    args = parser.parse_args()
    sent = sample_chart(args.rows)
    work = tempfile.mkdtemp(prefix="hf-figures-")
    try:
        pgm = os.path.join(work, "chart.pgm")
        Image.fromarray((255 - sent * 17).astype(np.uint8)).save(pgm)
        broadcast = os.path.join(work, "broadcast.wav")
        subprocess.run([os.path.join(args.build, "faxgen"), "-o", broadcast, "--repeat", "1",
                        "--start-tone", "--phasing", "60", "--stop-tone", pgm], check=True,
                       stdout=subprocess.DEVNULL)
        for name, channel in CHANNELS:
            if args.channel and args.channel not in name:
                continue
            run = os.path.join(work, name.replace(" ", "_"))
            os.makedirs(run)
            received = os.path.join(run, "input.wav")
            subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "tests", "hf", "hf_channel.py"),
                            broadcast, received, "--seed", "1"] + channel, check=True)
            shutil.copy(os.path.join(SOURCE, "skyrx.cfg"), run)
            env = dict(os.environ, SKYRX_AUDIO="input.wav", SKYRX_CLOCK="fast",
                       SKYRX_DISPLAY="none", SKYRX_TIME="2026-12-22T12:00:00", TZ="UTC",
                       SKYRX_ARCHIVE="charts", SKYRX_OPERATOR="on")
            done = subprocess.run([os.path.join(args.build, "skyrx")], cwd=run, env=env,
                                  capture_output=True, text=True)
            fulls = sorted(glob.glob(os.path.join(run, "charts", "*-full.png")))
            if done.returncode != 0 or not fulls:
                print(f"{name}: no full chart ({done.returncode}): {done.stderr.strip()[-300:]}")
                continue
            # The longest chart filed is the broadcast's.
            pictures = [np.asarray(Image.open(f), dtype=np.int32) for f in fulls]
            picture = max(pictures, key=lambda p: p.shape[0])
            levels = (255 - picture + 8) // 17
            exact, within = score(levels, sent)
            record = json.load(open(fulls[pictures.index(picture)].replace("-full.png", ".json")))
            full = record["full"]
            print(f"{name}: exact {exact:.3f} within one {within:.3f}; {full['lines']} lines, "
                  f"phased {full['phased']}, slant {full['slant_ppm']} ppm, afc {full['afc_hz']} Hz")
            sys.stdout.flush()
        if args.keep:
            shutil.copytree(work, args.keep, dirs_exist_ok=True)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
