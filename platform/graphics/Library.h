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

struct Library {
  std::vector<VideoMode> Modes;  // empty until a driver is registered
  StrokedFont Triplex;           // Count 0 until the font is registered
  bool Open = false;
  int Result = kOk;
  Settings Drawing;
};

Library& TheLibrary();
pc::Vga& Screen();
// True when graphics are open; otherwise records kNotInitialised.
bool RequireOpen();

inline void PutPixel(pc::Vga& vga, int x, int y, int colour) {
  if (x >= 0 && y >= 0 && x < pc::Vga::kWidth && y < pc::Vga::kHeight)
    vga.SetPixel(x, y, static_cast<std::uint8_t>(colour));
}

}  // namespace graphics
