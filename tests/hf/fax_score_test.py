#!/usr/bin/python3
"""The score finds a received picture's geometry and counts its pixels right.

Pictures drawn here from the sample chart as each receiver would show it, placed anywhere: the
screen (a line over 625 of its 640 pixels, one row for two lines, the chart wrapped over the top),
a chart of every line at 1809 pixels a line leaning by a few pixels over its height, and one of
those with a share of its pixels spoilt, or with rows missing. Each must score as it was made.
"""

import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fax_score  # noqa: E402


def sent_chart(folder):
    path = os.path.join(folder, "sent.pgm")
    subprocess.run([sys.executable, os.path.join(HERE, "..", "..", "tools", "faxgen",
                                                 "make_chart.py"), path], check=True)
    return path, fax_score.read_sent(path)


def screen(sent, start_line, line_start):
    """Screen pixel x shows the line from its sample 8 x + 7 of 5000; row y holds lines 2y, 2y+1."""
    lines = (2 * np.arange(480)[:, None] - start_line) % 960
    at = (8 * np.arange(640)[None, :] + 7) / 5000 + line_start
    rows = (lines + np.floor(at).astype(int)) // 2 % 480
    return sent[rows, ((at % 1.0) * 640).astype(int)]


def full(sent, lines_before, line_start, lean_px):
    """Every line at 1809 pixels, its start moving lean_px over the chart, below blank lines."""
    lines = 2 * sent.shape[0]
    n = np.arange(lines)[:, None]
    at = np.arange(1809)[None, :] / 1809 + line_start + lean_px / 1809 * n / lines
    carry = np.floor(at).astype(int)
    rows = np.minimum((n + carry) // 2, sent.shape[0] - 1)
    chart = sent[rows, ((at - carry) * 640).astype(int)]
    return np.vstack([np.full((lines_before, 1809), 15, dtype=np.int16), chart])


def main():
    failures = []

    # The fit places a line to a quarter of a screen pixel: an edge may fall a sample off.
    def expect(what, result, exact, within=None, dx=None):
        print(f"{what}: {result}")
        if abs(result["exact"] - exact) > 0.012:
            failures.append(f"{what}: {result['exact']:.4f} exact, not {exact}")
        if within is not None and abs(result["within_one"] - within) > 0.012:
            failures.append(f"{what}: {result['within_one']:.4f} within one, not {within}")
        if dx is not None and abs((result["dx_line"] - dx + 0.5) % 1.0 - 0.5) > 1 / 1809:
            failures.append(f"{what}: line start {result['dx_line']:.5f}, not {dx}")

    with tempfile.TemporaryDirectory() as folder:
        _, sent = sent_chart(folder)
    # The screen, the chart's first line anywhere, its line start anywhere: all of it right.
    for start_line, line_start in ((60, 0.0), (371, 0.3137)):
        picture = screen(sent, start_line, line_start)
        expect(f"screen from line {start_line}, line start {line_start}",
               fax_score.fit(sent, picture, "screen"), 1.0, 1.0)
    # Every line, below phasing, leaning: all of it right, the line start found. A part of the
    # chart, as the tests send.
    sent = sent[100:220]
    for before, line_start, lean in ((45, 0.6, 6), (120, 0.95, -9)):
        picture = full(sent, before, line_start, lean)
        expect(f"full, {before} lines before, line start {line_start}, leaning {lean} px",
               fax_score.fit(sent, picture, "full"), 1.0, 1.0, line_start)
    # A tenth of the pixels two levels off, another tenth one off; then the chart's last
    # quarter missing, which counts as wrong.
    picture = full(sent, 30, 0.25, 3)
    rng = np.random.default_rng(5)
    spoilt = rng.random(picture.shape)
    two = spoilt < 0.1
    one = (spoilt >= 0.1) & (spoilt < 0.2)
    picture[two] = np.where(picture[two] >= 2, picture[two] - 2, picture[two] + 2)
    picture[one] = np.where(picture[one] >= 1, picture[one] - 1, picture[one] + 1)
    expect("full, a fifth spoilt", fax_score.fit(sent, picture, "full"), 0.8, 0.9)
    picture = full(sent, 30, 0.25, 3)[:30 + 180]
    expect("full, the last quarter missing", fax_score.fit(sent, picture, "full"), 0.75, 0.75)
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
