#!/usr/bin/env python3
"""Draws the synthetic weather chart that faxgen sends as a sample: samples/chart.pgm.

A 640 x 480 binary PGM (255 = white) in whole grey levels of the receiver (byte 255 - 17 * L):
a latitude/longitude grid, a coastline, isobars of a made-up pressure field with H and L
markers and their central pressures, and a title box. Only the Python standard library is used,
and the drawing is deterministic, so the committed picture can be checked against this script.

    make_chart.py [OUTPUT]      write the chart (default: samples/chart.pgm beside tools/)
    make_chart.py --check FILE  exit 1 when FILE differs from what this script draws
"""

import math
import os
import sys

WIDTH, HEIGHT = 640, 480
WHITE, LAND, GRID, BLACK = 0, 2, 9, 15

GLYPHS = {
    'A': [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    'B': ["#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "],
    'C': [" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "],
    'D': ["#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "],
    'E': ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    'F': ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    'G': [" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"],
    'H': ["#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    'I': [" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    'K': ["#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"],
    'L': ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    'M': ["#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"],
    'N': ["#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"],
    'O': [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    'P': ["#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "],
    'R': ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    'S': [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    'T': ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    'U': ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    'V': ["#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "],
    'W': ["#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "],
    'X': ["#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"],
    'Y': ["#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "],
    'Z': ["#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"],
    '0': [" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "],
    '1': ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    '2': [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
    '3': ["#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "],
    '4': ["   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "],
    '5': ["#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "],
    '6': ["  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "],
    '7': ["#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "],
    '8': [" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "],
    '9': [" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "],
    '-': ["     ", "     ", "     ", "#####", "     ", "     ", "     "],
    '.': ["     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "],
    '/': ["     ", "    #", "   # ", "  #  ", " #   ", "#    ", "     "],
}

# Centres, amplitudes (hPa) and widths (pixels) of the pressure systems.
SYSTEMS = [
    (170, 190, +22.0, 150.0),
    (520, 410, +13.0, 110.0),
    (420, 140, -30.0, 105.0),
    (100, 390, -14.0, 90.0),
]
BASE_PRESSURE = 1012.0
ISOBAR_STEP = 4.0

# The grid is a conic projection: latitudes are arcs about a pole above the chart.
POLE_X, POLE_Y = 320.0, -700.0
PIXELS_PER_DEGREE = 11.0
TOP_LATITUDE = 70.0
CONE = 0.6
CENTRE_LONGITUDE = -10.0


class Chart:
    def __init__(self):
        self.levels = [[WHITE] * WIDTH for _ in range(HEIGHT)]

    def set(self, x, y, level):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            self.levels[y][x] = level

    def fill_rect(self, x0, y0, x1, y1, level):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, level)

    def frame(self, x0, y0, x1, y1, level, thickness=2):
        for t in range(thickness):
            for x in range(x0, x1 + 1):
                self.set(x, y0 + t, level)
                self.set(x, y1 - t, level)
            for y in range(y0, y1 + 1):
                self.set(x0 + t, y, level)
                self.set(x1 - t, y, level)

    def text(self, x, y, text, scale, level=BLACK):
        for ch in text:
            for row, bits in enumerate(GLYPHS.get(ch, ["     "] * 7)):
                for col, bit in enumerate(bits):
                    if bit == '#':
                        self.fill_rect(x + col * scale, y + row * scale,
                                       x + col * scale + scale - 1, y + row * scale + scale - 1,
                                       level)
            x += 6 * scale

    def pgm(self):
        header = b"P5\n# synthetic weather chart drawn by make_chart.py\n%d %d\n255\n" % (
            WIDTH, HEIGHT)
        return header + bytes(255 - 17 * level for row in self.levels for level in row)


def text_width(text, scale):
    return len(text) * 6 * scale - scale


def pressure(x, y):
    p = BASE_PRESSURE
    for cx, cy, amplitude, width in SYSTEMS:
        p += amplitude * math.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2.0 * width * width))
    return p


def coast_radius(angle):
    """Radius of the land mass about its centre: a wobbly outline with a peninsula."""
    r = 150.0
    r += 22.0 * math.sin(3.0 * angle + 0.4) + 14.0 * math.sin(5.0 * angle + 1.9)
    r += 8.0 * math.sin(11.0 * angle + 0.7) + 4.0 * math.sin(23.0 * angle + 2.3)
    # A peninsula pointing south-west.
    r += 70.0 * math.exp(-((angle - 2.3) ** 2) / 0.02)
    return r


LAND_CENTRE = (600.0, 250.0)
ISLAND = (250.0, 400.0, 34.0)


def on_land(x, y):
    dx, dy = x - LAND_CENTRE[0], y - LAND_CENTRE[1]
    if math.hypot(dx, dy) < coast_radius(math.atan2(dy, dx)):
        return True
    ix, iy, ir = ISLAND
    a = math.atan2(y - iy, x - ix)
    return math.hypot(x - ix, y - iy) < ir + 6.0 * math.sin(4.0 * a) + 3.0 * math.sin(9.0 * a + 1)


def draw_land(chart):
    land = [[on_land(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if land[y][x]:
                chart.set(x, y, LAND)
    return land


def draw_coast(chart, land):
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if not land[y][x]:
                continue
            # Two pixels thick, so that the receiver cannot step over it.
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1), (2, 0), (-2, 0), (0, 2), (0, -2)):
                nx, ny = x + dx, y + dy
                if 0 <= nx < WIDTH and 0 <= ny < HEIGHT and not land[ny][nx]:
                    chart.set(x, y, BLACK)
                    break


def label_box(chart, x, y, text):
    """Grid labels at twice the font size, on white so that lines do not cross them."""
    chart.fill_rect(x - 2, y - 2, x + text_width(text, 2) + 1, y + 15, WHITE)
    chart.text(x, y, text, 2)


def draw_grid(chart):
    """Dashed latitude arcs every 10 degrees and meridians every 10 degrees."""
    for y in range(HEIGHT):
        for x in range(WIDTH):
            dx, dy = x - POLE_X, y - POLE_Y
            r = math.hypot(dx, dy)
            angle = math.degrees(math.atan2(dx, dy))  # 0 straight down from the pole
            latitude = TOP_LATITUDE - (r + POLE_Y) / PIXELS_PER_DEGREE
            longitude = CENTRE_LONGITUDE + angle / CONE
            lat_off = abs(latitude - 10.0 * round(latitude / 10.0)) * PIXELS_PER_DEGREE
            lon_off = abs(longitude - 10.0 * round(longitude / 10.0)) * CONE * math.pi / 180 * r
            if lat_off < 1.0 and int(x / 6) % 2 == 0:
                chart.set(x, y, GRID)
            elif lon_off < 1.0 and int(y / 6) % 2 == 0:
                chart.set(x, y, GRID)
    # Labels: latitudes along the left edge, longitudes along the bottom.
    for latitude in (60, 50, 40, 30):
        r = (TOP_LATITUDE - latitude) * PIXELS_PER_DEGREE - POLE_Y
        x = 8
        y = POLE_Y + math.sqrt(r * r - (x - POLE_X) ** 2)
        if 100 < y < HEIGHT - 40:
            label_box(chart, x, int(y) + 4, "%dN" % latitude)
    for longitude in (-30, -20, -10, 0, 10):
        angle = math.radians((longitude - CENTRE_LONGITUDE) * CONE)
        y = HEIGHT - 20
        x = POLE_X + math.tan(angle) * (y - POLE_Y)
        label = "%d%s" % (abs(longitude), "W" if longitude < 0 else ("E" if longitude else ""))
        label_box(chart, int(x) + 5, y, label)


def draw_isobars(chart):
    band = [[math.floor(pressure(x, y) / ISOBAR_STEP) for x in range(WIDTH + 1)]
            for y in range(HEIGHT + 1)]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            b = band[y][x]
            if b != band[y][x + 1] or b != band[y + 1][x]:
                # The pixel and the one after it: lines two pixels thick.
                chart.set(x, y, BLACK)
                chart.set(x + 1, y, BLACK)
                chart.set(x, y + 1, BLACK)


def draw_centres(chart):
    for cx, cy, amplitude, _ in SYSTEMS:
        letter = "H" if amplitude > 0 else "L"
        label = "%d" % round(pressure(cx, cy))
        scale = 4
        x0, y0 = int(cx) - 10, int(cy) - 20
        lx = int(cx) - text_width(label, 2) // 2
        left = min(x0, lx) - 4
        right = max(x0 + 20, lx + text_width(label, 2)) + 3
        chart.fill_rect(left, y0 - 4, right, y0 + 28 + 6 + 14 + 3, WHITE)
        chart.text(x0, y0, letter, scale)
        chart.text(lx, y0 + 28 + 6, label, 2)


def draw_title(chart):
    lines = ["SKYRX SAMPLE CHART", "SURFACE ANALYSIS", "VALID 12 UTC"]
    x0, y0 = 10, 10
    x1 = x0 + 12 + max(text_width(line, 2) for line in lines)
    y1 = y0 + 10 + 20 * len(lines)
    chart.fill_rect(x0, y0, x1, y1, WHITE)
    chart.frame(x0, y0, x1, y1, BLACK)
    for i, line in enumerate(lines):
        chart.text(x0 + 7, y0 + 8 + 20 * i, line, 2)


def draw_chart():
    chart = Chart()
    land = draw_land(chart)
    draw_grid(chart)
    draw_coast(chart, land)
    draw_isobars(chart)
    draw_centres(chart)
    draw_title(chart)
    chart.frame(0, 0, WIDTH - 1, HEIGHT - 1, BLACK)
    return chart.pgm()


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], "rb") as f:
            if f.read() != draw_chart():
                print("%s differs from what make_chart.py draws" % argv[2])
                return 1
        return 0
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print("Usage: make_chart.py [OUTPUT] | make_chart.py --check FILE")
        return 1
    here = os.path.dirname(os.path.abspath(__file__))
    output = argv[1] if len(argv) == 2 else os.path.join(here, "..", "..", "samples", "chart.pgm")
    with open(output, "wb") as f:
        f.write(draw_chart())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
