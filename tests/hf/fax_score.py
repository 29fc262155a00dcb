#!/usr/bin/python3
"""Lays a received fax picture over the picture sent and scores it.

The picture sent is a PGM of whole grey levels (255 - 17 * L, L = 0 white as make_chart.py draws),
sent by faxgen with each row twice, its width spanning the whole line. The received picture is read
in brightness: 0 black .. 255 white, as a station-polarity receiver shows it (a PNG in any mode, or
the receiver's raw grab of 640 x 480 levels, 15 white), and taken to the nearest of 16 levels:
a paletted picture by its colours' greys, 8-bit grey as the receiver's scale (level L is grey 17 L)
or, with --grey tones, as the tones' (level L, sent at L/16 of the way from black to white, is grey
255 L / 16: fldigi's).

Received pixel (x, y) stands for sent line  n = y * lines_per_row + dy  at the share of the line
u = x * pixel + dx + slant * n,  the line running on into the next where u passes 1. The fit
finds dx (any, with wrap), dy and a small slant, where the received levels best follow the sent
ones, and gives the share of the chart's pixels received exactly and within one level. Chart
pixels the received picture does not hold count as wrong.

    fax_score.py SENT.pgm RECEIVED --kind screen|chart|full [--grey levels|tones] [--json]

  screen  the receiver's grab (640 x 480, raw levels or PNG): one row for two lines, a line
          over 625 pixels of 8 samples of 5000, the rows wrapping over the top; the status bar
          is left out
  chart   the archive's NAME-chart.png: the screen's rows from the clear on, not wrapped
  full    a picture of every line, its width spanning the line: NAME-full.png, fldigi's
"""

import argparse
import json
import sys

import numpy as np

LINES_PER_ROW = 2  # faxgen sends each row twice
SCREEN_PIXEL = 8 / 5000  # of a line: the receiver's pixel is 8 samples of a 5000-sample line
SCREEN_ROWS = 480
STATUS_BAR = (468, 479, 56, 263)  # rows, columns the grab's status bar covers
PROFILE = 640  # the resolution of the coarse fit, per line
SLANTS = 9  # slants tried about the measured one


def read_sent(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P5":
        sys.exit(f"{path}: binary PGM only")
    width, height, maxval = (int(v) for v in fields[1:])
    grey = np.frombuffer(data[at + 1:at + 1 + width * height], dtype=np.uint8).reshape(height, width)
    # Brightness levels: 15 white.
    return np.rint(grey.astype(np.float64) * 15 / maxval).astype(np.int16)


def read_received(path, kind, grey="levels"):
    if kind == "screen" and path.endswith(".raw"):
        raw = np.fromfile(path, dtype=np.uint8)
        if raw.size != 640 * SCREEN_ROWS:
            sys.exit(f"{path}: a grab is 640 x 480")
        return raw.reshape(SCREEN_ROWS, 640).astype(np.int16)
    from PIL import Image
    picture = Image.open(path)
    if picture.mode == "P":
        # The receiver's own colours: each index at the level its grey stands for.
        palette = np.array(picture.getpalette()[:768], dtype=np.float64).reshape(-1, 3)
        levels = np.rint(palette.mean(axis=1) * 15 / 255).astype(np.int16)
        return levels[np.asarray(picture)]
    value = np.asarray(picture.convert("L"), dtype=np.float64)
    if grey == "tones":
        # 8-bit grey spans the tones from black to white: the sent level L, at L/16 of the way,
        # is grey 255 L / 16.
        return np.minimum(np.rint(value * 16 / 255), 15).astype(np.int16)
    # The receiver's grey scale: level L is grey 17 L.
    return np.rint(value / 17).astype(np.int16)


class Geometry:
    def __init__(self, kind, width):
        self.kind = kind
        self.pixel = SCREEN_PIXEL if kind in ("screen", "chart") else 1.0 / width
        self.lines_per_row = LINES_PER_ROW if kind in ("screen", "chart") else 1


def mapped(sent, received, geometry, dx, dy, slant, rows=None):
    """The sent levels under each received pixel (or -1 where the chart holds none)."""
    height, width = received.shape
    ys = np.arange(height) if rows is None else rows
    lines = ys * geometry.lines_per_row + dy
    if geometry.kind == "screen":
        lines = np.mod(lines, SCREEN_ROWS * geometry.lines_per_row)
    # Whole lines apart from the share of a line, so that single precision keeps a pixel's place.
    start = dx + slant * lines
    whole = np.floor(start)
    u = (np.arange(width, dtype=np.float32) * np.float32(geometry.pixel))[None, :] + \
        (start - whole).astype(np.float32)[:, None]
    carry = np.floor(u)
    n = (lines + whole).astype(np.int32)[:, None] + carry.astype(np.int32)
    column = np.minimum(((u - carry) * sent.shape[1]).astype(np.int32), sent.shape[1] - 1)
    row = n // LINES_PER_ROW
    padded = np.vstack([sent, np.full((1, sent.shape[1]), -1, dtype=sent.dtype)])
    row = np.where((row >= 0) & (row < sent.shape[0]), row, sent.shape[0])
    return padded[row, column]


def counted(geometry, shape):
    keep = np.ones(shape, dtype=bool)
    if geometry.kind == "screen":
        r0, r1, c0, c1 = STATUS_BAR
        keep[r0:r1, c0:c1] = False
    return keep


def score_at(sent, received, geometry, dx, dy, slant):
    expected = mapped(sent, received, geometry, dx, dy, slant)
    keep = counted(geometry, received.shape) & (expected >= 0)
    diff = np.abs(received.astype(np.int32) - expected)[keep]
    # Every chart pixel counts: those the picture lacks as wrong.
    rows = sent.shape[0] * LINES_PER_ROW / geometry.lines_per_row
    if geometry.kind == "screen":
        # As many of the screen's rows as the chart fills, the status bar left out.
        whole = counted(geometry, received.shape)[:int(min(rows, SCREEN_ROWS))].sum()
    else:
        whole = rows * min(1.0 / geometry.pixel, received.shape[1])
    total = max(float(diff.size), whole)
    return (np.count_nonzero(diff == 0) / total, np.count_nonzero(diff <= 1) / total)


def profiles(received, geometry):
    """Each received row over one line at PROFILE points (dx = 0), zero mean."""
    height, width = received.shape
    x = np.arange(width)
    u = x * geometry.pixel
    inline = u < 1
    bins = np.floor(u[inline] * PROFILE).astype(np.int64)
    sums = np.zeros((height, PROFILE))
    counts = np.bincount(bins, minlength=PROFILE).astype(np.float64)
    np.add.at(sums.T, bins, received[:, inline].T.astype(np.float64))
    filled = counts > 0
    line = np.zeros((height, PROFILE))
    line[:, filled] = sums[:, filled] / counts[filled]
    # Unfilled points (a picture narrower than the profile) take their left neighbour.
    for b in np.nonzero(~filled)[0]:
        line[:, b] = line[:, b - 1] if b > 0 else 0
    return line - line.mean(axis=1, keepdims=True)


def coarse_fit(sent, received, geometry):
    """dx and dy (no slant) by circular correlation of the rows' profiles."""
    sent_profile = np.array([np.interp(np.arange(PROFILE) * sent.shape[1] / PROFILE,
                                       np.arange(sent.shape[1]), row) for row in sent])
    sent_profile -= sent_profile.mean(axis=1, keepdims=True)
    spectrum_sent = np.fft.rfft(sent_profile, axis=1)
    spectrum_received = np.fft.rfft(profiles(received, geometry), axis=1)
    height = received.shape[0]
    per_row = geometry.lines_per_row
    if geometry.kind == "screen":
        candidates = range(0, SCREEN_ROWS * per_row, per_row)
    else:
        # The chart may begin anywhere in the received picture, or before its top.
        candidates = range(-(height * per_row), sent.shape[0] * LINES_PER_ROW)
    best = (-np.inf, 0.0, 0)
    ys = np.arange(height)
    for dy in candidates:
        lines = ys * per_row + dy
        if geometry.kind == "screen":
            lines = np.mod(lines, SCREEN_ROWS * per_row)
        rows = lines // LINES_PER_ROW
        inside = (rows >= 0) & (rows < sent.shape[0])
        if inside.sum() < min(40, sent.shape[0] // 4):
            continue
        product = (spectrum_received[inside] * np.conj(spectrum_sent[rows[inside]])).sum(axis=0)
        correlation = np.fft.irfft(product, n=PROFILE)
        shift = int(np.argmax(correlation))
        value = correlation[shift] / np.sqrt(inside.sum())
        if value > best[0]:
            # The received row at dx = 0 shows the sent line shifted: u_sent = u + dx.
            best = (value, (-shift / PROFILE) % 1.0, dy)
    return best[1], best[2]


def slant_of(sent, received, geometry, dx, dy):
    """The line start's drift per line, from the best dx of the chart's upper and lower half, and
    the line start at the chart's first line."""
    if geometry.kind == "screen":
        return 0.0, dx
    # The rows that hold the chart, in two halves.
    ys = np.arange(received.shape[0])
    rows_sent = (ys * geometry.lines_per_row + dy) // LINES_PER_ROW
    ys = ys[(rows_sent >= 0) & (rows_sent < sent.shape[0])]
    if ys.size < 80:
        return 0.0, dx
    halves = []
    for rows in (ys[:ys.size // 2], ys[ys.size // 2:]):
        step = geometry.pixel / 2
        shifts = dx + np.arange(-24, 25) * step
        shares = []
        for s in shifts:
            expected = mapped(sent, received, geometry, s, dy, 0.0, rows)
            keep = expected >= 0
            shares.append(np.count_nonzero((received[rows] == expected) & keep))
        if max(shares) == 0:
            return 0.0, dx
        halves.append((shifts[int(np.argmax(shares))], rows.mean()))
    (dx0, y0), (dx1, y1) = halves
    slant = (dx1 - dx0) / ((y1 - y0) * geometry.lines_per_row)
    # dx is that of the chart's first line.
    return slant, dx0 - slant * (y0 * geometry.lines_per_row + dy)


def fit(sent, received, kind):
    geometry = Geometry(kind, received.shape[1])
    dx, dy = coarse_fit(sent, received, geometry)
    slant, dx = slant_of(sent, received, geometry, dx, dy)
    step = geometry.pixel / 2
    lines = min(received.shape[0] * geometry.lines_per_row, sent.shape[0] * LINES_PER_ROW)
    slant_step = geometry.pixel / max(lines, 1)
    dys = range(dy - geometry.lines_per_row * 2, dy + geometry.lines_per_row * 2 + 1)
    best = (-1.0, 0.0, dx, dy, slant)

    def search(dxs, dys_, slants):
        nonlocal best
        for s in slants:
            for d in dxs:
                for e in dys_:
                    exact, within = score_at(sent, received, geometry, d, e, s)
                    if exact > best[0]:
                        best = (exact, within, d, e, s)

    # Offsets, then the slant, then the offsets again about it.
    search(dx + np.arange(-6, 7) * step, dys, [slant])
    search([best[2]], [best[3]], slant + np.arange(-(SLANTS // 2), SLANTS // 2 + 1) * slant_step)
    search(best[2] + np.arange(-2, 3) * step / 2, [best[3]], [best[4]])
    exact, within, d, e, s = best
    return {"exact": exact, "within_one": within, "dx_line": float(d % 1.0), "dy_lines": int(e),
            "slant_per_line": float(s)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("sent")
    parser.add_argument("received")
    parser.add_argument("--kind", choices=["screen", "chart", "full"], required=True)
    parser.add_argument("--grey", choices=["levels", "tones"], default="levels")
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    result = fit(read_sent(args.sent), read_received(args.received, args.kind, args.grey),
                 args.kind)
    if args.json:
        print(json.dumps(result))
    else:
        print(f"{result['exact']:.3f} exact, {result['within_one']:.3f} within one")


if __name__ == "__main__":
    main()
