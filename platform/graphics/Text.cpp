// Text in the 8 x 8 bitmap font and in the stroked font. The stroked font's
// units are scaled by 0.3 x size pixels: size 2 makes a readable line, size 9
// a title across most of the screen.
#include <cmath>
#include <cstdlib>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/ImageFormat.h"
#include "platform/graphics/Library.h"

namespace graphics {
namespace {

constexpr double kStrokedPixelsPerUnit = 0.3;

double StrokedScale(int size) {
  return kStrokedPixelsPerUnit * size;
}

// A view into the font's image that owns nothing: it holds only until RegisterFont replaces the
// font. A default view is a blank of no width.
struct GlyphView {
  const std::int8_t* Vertices = nullptr;  // x, y pairs
  int Count = 0;
  int Left = 0, Right = 0;
};

GlyphView StrokedGlyph(const StrokedFont& font, unsigned char c) {
  int index = c - font.First;
  // A character the font lacks is shown as '?'. If that is missing too, the empty view draws
  // nothing and does not move the pen.
  if (index < 0 || index >= font.Count) index = '?' - font.First;
  if (index < 0 || index >= font.Count) return {};
  const std::uint8_t* payload = font.Image.data();
  const std::uint8_t* entry = payload + image::kFontMetricsSize + index * image::kGlyphEntrySize;
  const std::size_t strokesAt = image::kFontMetricsSize + font.Count * image::kGlyphEntrySize;
  GlyphView glyph;
  // The strokes follow the whole glyph table. The entry's index counts x, y pairs, hence the
  // doubling: vertex 10 starts at byte 20.
  glyph.Vertices = reinterpret_cast<const std::int8_t*>(payload + strokesAt) +
                   2 * std::size_t{image::Read16(entry)};
  glyph.Count = image::Read16(entry + 2);
  glyph.Left = static_cast<std::int8_t>(entry[4]);
  glyph.Right = static_cast<std::int8_t>(entry[5]);
  return glyph;
}

double StrokedUnitsWide(const StrokedFont& font, std::string_view text) {
  double units = 0;
  // Taking each character as unsigned keeps codes above 127 from turning negative where char is
  // signed.
  for (unsigned char c : text) {
    const GlyphView glyph = StrokedGlyph(font, c);
    units += glyph.Right - glyph.Left;
  }
  return units;
}

// Bresenham's line with whole numbers, for any direction; dy is kept negative so one error term
// serves both axes. From (0, 0) to (2, 1) the error starts at 1 and the pixels are (0, 0), (1, 1)
// and (2, 1).
void Line(pc::Vga& vga, int x0, int y0, int x1, int y1, int colour) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  for (;;) {
    PutPixel(vga, x0, y0, colour);
    // Tested after plotting, so both ends are drawn and a line of no length still gives one pixel.
    if (x0 == x1 && y0 == y1) return;
    // Both tests below must use this one value, taken before either changes the error; when both
    // hold, the step is diagonal.
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += sx;
    }
    if (twice <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

// Draws with the text's top-left corner at (x, y).
void BitmapText(pc::Vga& vga, int x, int y, std::string_view text, int size, int colour) {
  for (unsigned char c : text) {
    // Each character has 8 bytes in the table: 'A', code 65, starts at byte 520. Each set bit
    // becomes a block of size x size pixels.
    const std::uint8_t* rows = kBitmapFont + 8 * std::size_t{c};
    for (int row = 0; row < 8; ++row)
      for (int column = 0; column < 8; ++column)
        if (rows[row] & (0x80 >> column))
          for (int dy = 0; dy < size; ++dy)
            for (int dx = 0; dx < size; ++dx)
              PutPixel(vga, x + column * size + dx, y + row * size + dy, colour);
    x += 8 * size;
  }
}

// Draws with the capitals' top at y, the first glyph's left bound at x.
void StrokedText(pc::Vga& vga, const StrokedFont& font, int x, int y, std::string_view text,
                 int size, int colour) {
  const double scale = StrokedScale(size);
  // The pen stays fractional so that rounding does not add up: ten glyphs of 17 units at size 2
  // advance 102 pixels, where rounding each 10.2 would give 100.
  double penX = x;
  for (unsigned char c : text) {
    const GlyphView glyph = StrokedGlyph(font, c);
    // Glyph coordinates run either side of an origin. With a left bound of -8 at size 2, the
    // origin lies 4.8 pixels right of the pen, which puts the bound on the pen itself.
    const double originX = penX - glyph.Left * scale;
    bool penDown = false;
    int lastX = 0, lastY = 0;
    for (int i = 0; i < glyph.Count; ++i) {
      const int vx = glyph.Vertices[2 * i], vy = glyph.Vertices[2 * i + 1];
      // A pen-up pair is a mark, not a position: the next vertex only sets where the new stroke
      // starts.
      if (vx == image::kPenUp) {
        penDown = false;
        continue;
      }
      const int px = static_cast<int>(std::lround(originX + vx * scale));
      // Measuring from Top puts the cap line at y. With Top -12 and size 2, a vertex at 9 lands 21
      // * 0.6 = 12.6, so 13 pixels lower.
      const int py = static_cast<int>(std::lround(y + (vy - font.Top) * scale));
      if (penDown) Line(vga, lastX, lastY, px, py, colour);
      lastX = px;
      lastY = py;
      penDown = true;
    }
    penX += (glyph.Right - glyph.Left) * scale;
  }
}

}  // namespace
}  // namespace graphics

// Measures with the current font and size, whether or not graphics are open. Stroked widths are
// summed in units and rounded once; three bitmap characters at size 2 take 48 pixels.
int TextWidth(std::string_view text) {
  using namespace graphics;
  const Settings& drawing = TheLibrary().Drawing;
  if (drawing.Font == kTriplexFont)
    return static_cast<int>(
        std::lround(StrokedUnitsWide(TheLibrary().Triplex, text) * StrokedScale(drawing.Size)));
  return static_cast<int>(text.size()) * 8 * drawing.Size;
}

// The text does not matter. For the stroked font this is the height from cap line to baseline, so
// descenders reach below it.
int TextHeight(std::string_view /*text*/) {
  using namespace graphics;
  const Library& library = TheLibrary();
  if (library.Drawing.Font == kTriplexFont)
    return static_cast<int>(std::lround((library.Triplex.Baseline - library.Triplex.Top) *
                                        StrokedScale(library.Drawing.Size)));
  return 8 * library.Drawing.Size;
}

void DrawText(int x, int y, std::string_view text) {
  using namespace graphics;
  if (!RequireOpen()) return;
  const Settings& drawing = TheLibrary().Drawing;
  const int width = TextWidth(text), height = TextHeight(text);
  // The anchor is turned into a top-left corner; left and top need no change. Halves round down,
  // so a width of 25 moves x by 12. Stroked text set to the bottom has its baseline at y.
  if (drawing.Horizontal == kCenterText) x -= width / 2;
  if (drawing.Horizontal == kRightText) x -= width;
  if (drawing.Vertical == kCenterText) y -= height / 2;
  if (drawing.Vertical == kBottomText) y -= height;
  if (drawing.Font == kTriplexFont)
    StrokedText(Screen(), TheLibrary().Triplex, x, y, text, drawing.Size, drawing.Colour);
  else
    BitmapText(Screen(), x, y, text, drawing.Size, drawing.Colour);
}
