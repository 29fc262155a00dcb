// The graphics library's own state: what is registered, whether graphics are
// open, and the drawing settings. One per program, like the library's data
// segment on the PC; only the library's sources see it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/pc/Vga.h"

namespace graphics {

// The 8 x 8 font, 256 characters of 8 rows, the leftmost pixel in the top bit.
extern const std::uint8_t kBitmapFont[];
extern const std::size_t kBitmapFontSize;

struct VideoMode {
  int Number = 0, Width = 0, Height = 0, Colours = 0;
};

struct StrokedFont {
  std::vector<std::uint8_t> Image;  // checked copy of the registered image
  int First = 0, Count = 0;
  int Top = 0, Baseline = 0, Bottom = 0;
};

struct Settings {
  int Colour = 15;
  int FillPattern = kSolidFill;
  int FillColour = 15;
  int Font = kDefaultFont;
  int Size = 1;
  int Horizontal = kLeftText;
  int Vertical = kTopText;
};

// The single pixels plotted one after another along a row, left to right.
struct PlotRun {
  int Row = -1;  // none
  int LastColumn = -1;
  int Pixels = 0;
};

struct Library {
  std::vector<VideoMode> Modes;  // empty until a driver is registered
  StrokedFont Triplex;           // Count 0 until the font is registered
  bool Open = false;
  int Result = kOk;
  Settings Drawing;
  PlotRun Plotting;
};

// Inline: the demodulator reaches it for every pixel it plots.
inline Library& TheLibrary() {
  static Library library;
  return library;
}
pc::Vga& Screen();
// True when graphics are open; otherwise records kNotInitialised. Every
// operation but a single pixel asks this first, so it ends the run of single
// pixels: the machine hears of a row before anything else draws over it.
bool RequireOpen();

// Tells the machine's plot watch, if there is one, that the run of single
// pixels in progress has ended.
void EndPlotRun();
// A pixel plotted at (x, y) either continues the run in progress or ends it
// and starts the next.
inline void NotePlot(PlotRun& run, int x, int y) {
  if (y != run.Row || x <= run.LastColumn) {
    EndPlotRun();
    run.Row = y;
  }
  run.LastColumn = x;
  ++run.Pixels;
}

inline void PutPixel(pc::Vga& vga, int x, int y, int colour) {
  if (x >= 0 && y >= 0 && x < pc::Vga::kWidth && y < pc::Vga::kHeight)
    vga.SetPixel(x, y, static_cast<std::uint8_t>(colour));
}

}  // namespace graphics
