// The graphics library: image checks at registration, opening and its result
// codes, the background through palette register 0, text, bars and saved
// rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "display/CarriedImages.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/ImageFormat.h"
#include "platform/pc/Pc.h"
#include "tests/display/DisplayTestSupport.h"

namespace {

using display_testing::DisplayTest;
using Bytes = std::vector<std::uint8_t>;

// The carried images are read-only, so tests alter a copy.
Bytes Copy(const std::uint8_t* image, std::size_t size) {
  return Bytes(image, image + size);
}

// Recomputes the checksum over everything after the header and stores it in bytes 12 to 15, lowest
// byte first: 0x11223344 becomes 44 33 22 11. Call it after the last change to the payload, so
// that the checksum passes and a refusal must come from a later check.
void Reseal(Bytes& image) {
  const std::uint32_t sum = graphics::image::Adler32(image.data() + graphics::image::kHeaderSize,
                                                     image.size() - graphics::image::kHeaderSize);
  for (int i = 0; i < 4; ++i) image[12 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
}

// What labels the failure trace; Apply changes the image in place.
struct Damage {
  const char* What;
  void (*Apply)(Bytes&);
};

// Each entry spoils one aspect of a good image, and none reseals it. The last five bear on size
// and content at the end: a reader that trusts the length field would run past the shortened ones.
const Damage kDamages[] = {
    {"magic", [](Bytes& b) { b[0] ^= 0x20; }},
    {"version", [](Bytes& b) { b[4] += 1; }},
    {"number", [](Bytes& b) { b[6] += 1; }},
    {"length field", [](Bytes& b) { b[8] += 1; }},
    {"checksum field", [](Bytes& b) { b[13] ^= 0x01; }},
    {"payload byte", [](Bytes& b) { b[b.size() / 2] ^= 0x40; }},
    {"last byte", [](Bytes& b) { b.back() ^= 0x01; }},
    {"cut short", [](Bytes& b) { b.pop_back(); }},
    {"grown", [](Bytes& b) { b.push_back(0); }},
    {"header only", [](Bytes& b) { b.resize(graphics::image::kHeaderSize); }},
    {"empty", [](Bytes& b) { b.clear(); }},
};

// The numbers returned here are the ones OpenGraphics and SetTextStyle take later.
TEST_F(DisplayTest, CarriedImagesRegisterAsDriverNineAndFontOne) {
  EXPECT_EQ(RegisterDriver(VgaDriverImage, VgaDriverImageSize), graphics::kDriverVga);
  EXPECT_EQ(RegisterFont(TriplexFontImage, TriplexFontImageSize), graphics::kTriplexFont);
  EXPECT_EQ(GraphicsResult(), graphics::kOk);
}

TEST_F(DisplayTest, DamagedImagesAreRefused) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.What);
    Bytes font = Copy(TriplexFontImage, TriplexFontImageSize);
    damage.Apply(font);
    EXPECT_EQ(RegisterFont(font.data(), font.size()), graphics::kInvalidFont);
    // A refusal is reported twice, as the return value and as the pending result.
    EXPECT_EQ(GraphicsResult(), graphics::kInvalidFont);
    Bytes driver = Copy(VgaDriverImage, VgaDriverImageSize);
    damage.Apply(driver);
    EXPECT_EQ(RegisterDriver(driver.data(), driver.size()), graphics::kInvalidDriver);
  }
  // A driver image is no font, and the other way round.
  EXPECT_EQ(RegisterFont(VgaDriverImage, VgaDriverImageSize), graphics::kInvalidFont);
  EXPECT_EQ(RegisterDriver(TriplexFontImage, TriplexFontImageSize), graphics::kInvalidDriver);
}

TEST_F(DisplayTest, InnerTablesAreCheckedEvenUnderAGoodChecksum) {
  // The first glyph's stroke offset pointing past the strokes.
  Bytes font = Copy(TriplexFontImage, TriplexFontImageSize);
  // The glyph table follows the header and the font metrics. Two bytes of 0xFF make the first
  // offset 65535 in either byte order.
  const std::size_t glyph = graphics::image::kHeaderSize + graphics::image::kFontMetricsSize;
  font[glyph] = 0xFF;
  font[glyph + 1] = 0xFF;
  Reseal(font);
  EXPECT_EQ(RegisterFont(font.data(), font.size()), graphics::kInvalidFont);

  // A mode table that claims more modes than it holds.
  Bytes driver = Copy(VgaDriverImage, VgaDriverImageSize);
  // The first payload byte is the mode count.
  driver[graphics::image::kHeaderSize] = 2;
  Reseal(driver);
  EXPECT_EQ(RegisterDriver(driver.data(), driver.size()), graphics::kInvalidDriver);
}

struct OpenCase {
  int Driver, Mode;
  bool WindowOpens;
  int Result;
};

// An unknown driver and an unknown mode have separate codes. A display that refuses to open gives
// kNotDetected even for the valid pair, and graphics count as open only after kOk.
TEST_F(DisplayTest, OpeningKnowsOnlyDriverNineModeTwo) {
  ASSERT_EQ(RegisterDriver(VgaDriverImage, VgaDriverImageSize), graphics::kDriverVga);
  const OpenCase cases[] = {
      {9, 2, true, graphics::kOk},
      {9, 1, true, graphics::kInvalidMode},
      {9, 0, true, graphics::kInvalidMode},
      {3, 2, true, graphics::kDriverNotFound},
      {0, 2, true, graphics::kDriverNotFound},
      {9, 2, false, graphics::kNotDetected},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "driver " << c.Driver << " mode " << c.Mode);
    display_.CanOpen = c.WindowOpens;
    OpenGraphics(c.Driver, c.Mode, "");
    EXPECT_EQ(GraphicsResult(), c.Result);
    EXPECT_EQ(GraphicsResult(), graphics::kOk) << "reading the result clears it";
    EXPECT_EQ(GraphicsOpen(), c.Result == graphics::kOk);
    // Closes what a successful case opened, so that each case starts from closed graphics.
    CloseGraphics();
  }
}

TEST_F(DisplayTest, WindowOpensWithGraphicsAndClosesWithThem) {
  OpenScreen();
  EXPECT_EQ(display_.Opens, 1);
  EXPECT_EQ(display_.Closes, 0);
  CloseGraphics();
  EXPECT_EQ(display_.Closes, 1);
  // A second close must not reach the display again. TearDown depends on this, as it closes
  // graphics whether or not the test already has.
  CloseGraphics();
  EXPECT_EQ(display_.Closes, 1);
}

TEST_F(DisplayTest, WithoutADisplayGraphicsOpenInMemory) {
  Machine().SetDisplay(nullptr);
  OpenScreen();
  FillBar(0, 0, 9, 9);
  // No fill style was set, so 15 is also the fill colour that opening leaves in place.
  EXPECT_EQ(ReadPixel(9, 9), 15);
  CloseGraphics();
}

// Opening again without closing first must clear the pixels and restore the palette registers and
// the DAC. The three changes before it each spoil one of these.
TEST_F(DisplayTest, OpeningSetsTheModeAfresh) {
  OpenScreen();
  PlotPixel(5, 5, 9);
  SetBackgroundColour(3);
  SetDacRegister(62, 1, 2, 3);
  OpenGraphics(graphics::kDriverVga, graphics::kModeVgaHi, "");
  EXPECT_EQ(GraphicsResult(), graphics::kOk);
  EXPECT_EQ(ReadPixel(5, 5), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Vga().PaletteRegister(i), pc::Vga::kEgaPalette[i]);
  EXPECT_EQ(Vga().Dac(62), pc::Vga::EgaColour(62));
}

// Register 0 receives the palette value of the colour, not its number: colour 6 is stored as 20
// and 15 as 63. The other fifteen registers must keep their values.
TEST_F(DisplayTest, BackgroundColourGoesThroughPaletteRegisterZero) {
  OpenScreen();
  const std::pair<int, int> cases[] = {{7, 7}, {6, 20}, {15, 63}, {0, 0}, {1, 1}};
  for (const auto& [colour, value] : cases) {
    SetBackgroundColour(colour);
    EXPECT_EQ(Vga().PaletteRegister(0), value) << "background " << colour;
    for (int i = 1; i < 16; ++i) EXPECT_EQ(Vga().PaletteRegister(i), pc::Vga::kEgaPalette[i]);
  }
}

TEST_F(DisplayTest, DrawingWhileClosedIsRefused) {
  OpenScreen();
  CloseGraphics();
  FillBar(0, 0, 100, 100);
  EXPECT_EQ(GraphicsResult(), graphics::kNotInitialised);
  DrawText(10, 10, "x");
  EXPECT_EQ(GraphicsResult(), graphics::kNotInitialised);
  // This point lies inside the refused bar, so 0 shows that nothing was drawn.
  EXPECT_EQ(ReadPixel(50, 50), 0);
}

// The corners start inverted, beyond any screen coordinate, so the first matching pixel sets all
// four. With no match Count stays 0 and the corners mean nothing.
struct Box {
  int Left = 1 << 20, Top = 1 << 20, Right = -1, Bottom = -1, Count = 0;
};

// Finds the smallest box around the pixels of one colour. Both corners are inclusive, so the width
// is Right - Left + 1. Tests draw in a colour nothing else on the screen uses.
Box LitBox(pc::Vga& vga, int colour) {
  Box box;
  for (int y = 0; y < pc::Vga::kHeight; ++y)
    for (int x = 0; x < pc::Vga::kWidth; ++x)
      if (vga.Pixel(x, y) == colour) {
        box.Left = std::min(box.Left, x);
        box.Right = std::max(box.Right, x);
        box.Top = std::min(box.Top, y);
        box.Bottom = std::max(box.Bottom, y);
        ++box.Count;
      }
  return box;
}

TEST_F(DisplayTest, BitmapTextTakesEightPixelsASizeStep) {
  OpenScreen();
  for (int size : {1, 2, 3}) {
    SCOPED_TRACE(size);
    ClearScreen();
    SetTextStyle(graphics::kDefaultFont, graphics::kHorizontalDirection, size);
    SetDrawingColour(12);
    DrawText(100, 50, "HHHH");
    EXPECT_EQ(TextWidth("HHHH"), 32 * size);
    EXPECT_EQ(TextHeight("HHHH"), 8 * size);
    // Glyphs do not fill their cells, so the box is held within bounds instead of exact values. At
    // size 3 the text takes 96 pixels from x = 100, and the last H must reach past 184.
    const Box box = LitBox(Vga(), 12);
    EXPECT_GE(box.Left, 100);
    EXPECT_LT(box.Left, 100 + 2 * size);
    EXPECT_LT(box.Right, 100 + 32 * size);
    EXPECT_GT(box.Right, 100 + 28 * size);
    EXPECT_GE(box.Top, 50);
    EXPECT_LT(box.Bottom, 50 + 8 * size);
    EXPECT_GT(box.Bottom - box.Top, 4 * size);
  }
}

TEST_F(DisplayTest, JustificationMovesTheTextAroundItsPoint) {
  OpenScreen();
  SetTextStyle(graphics::kDefaultFont, graphics::kHorizontalDirection, 1);
  SetDrawingColour(3);
  SetTextJustification(graphics::kRightText, graphics::kBottomText);
  DrawText(300, 200, "HH");
  const Box box = LitBox(Vga(), 3);
  // Two characters are 16 pixels wide and 8 high, so the text covers 284..299 by 192..199. The
  // given point itself stays just outside.
  EXPECT_GE(box.Left, 284);
  EXPECT_LT(box.Right, 300);
  EXPECT_GE(box.Top, 192);
  EXPECT_LT(box.Bottom, 200);
}

TEST_F(DisplayTest, StrokedFontScalesWithSize) {
  OpenScreen();
  SetTextJustification(graphics::kLeftText, graphics::kTopText);
  int previous_height = 0;
  for (int size : {2, 4, 9}) {
    SCOPED_TRACE(size);
    ClearScreen();
    SetTextStyle(graphics::kTriplexFont, graphics::kHorizontalDirection, size);
    EXPECT_EQ(GraphicsResult(), graphics::kOk);
    SetDrawingColour(14);
    DrawText(20, 40, "HIT");
    const Box box = LitBox(Vga(), 14);
    // Capitals stand from the given y down to the baseline.
    EXPECT_NEAR(box.Top, 40, 1);
    // The box is inclusive, hence the + 1. The tolerances here and below leave room for rounding
    // when strokes are scaled: size 4 should stand about 25 pixels high and size 9 about 57.
    EXPECT_NEAR(box.Bottom - box.Top + 1, TextHeight("HIT"), 2);
    EXPECT_NEAR(TextHeight("HIT"), 6.3 * size, 1);
    EXPECT_GE(box.Left, 20);
    EXPECT_LE(box.Right, 20 + TextWidth("HIT"));
    EXPECT_GT(box.Bottom - box.Top, previous_height);
    previous_height = box.Bottom - box.Top;
  }
  // The welcome title at size 9 and the longest line at size 2 fit the screen.
  SetTextStyle(graphics::kTriplexFont, graphics::kHorizontalDirection, 9);
  EXPECT_GT(TextWidth("Nimbrel!"), 300);
  EXPECT_LT(48 + TextWidth("Nimbrel!"), 640);
  SetTextStyle(graphics::kTriplexFont, graphics::kHorizontalDirection, 2);
  EXPECT_LT(250 + TextWidth("photos from your PC sound card!"), 640);
}

// The error is reported, yet text still works: a height of 8 at size 1 is that of the bitmap font.
TEST_F(DisplayTest, FontNumbersOtherThanTheKnownOnesFallBackToTheBitmapFont) {
  OpenScreen();
  SetTextStyle(5, graphics::kHorizontalDirection, 1);
  EXPECT_EQ(GraphicsResult(), graphics::kInvalidFontNumber);
  EXPECT_EQ(TextHeight("A"), 8);
}

TEST_F(DisplayTest, FilledBarsIncludeBothCornersInAnyOrder) {
  OpenScreen();
  SetFillStyle(graphics::kSolidFill, 6);
  FillBar(30, 20, 10, 5);
  const Box box = LitBox(Vga(), 6);
  EXPECT_EQ(box.Left, 10);
  EXPECT_EQ(box.Top, 5);
  EXPECT_EQ(box.Right, 30);
  EXPECT_EQ(box.Bottom, 20);
  // Columns 10..30 and rows 5..20, both ends included, make 21 by 16 pixels.
  EXPECT_EQ(box.Count, 21 * 16);
  // An empty fill paints the background and ignores the colour passed with it, so it wipes out the
  // bar.
  SetFillStyle(graphics::kEmptyFill, 6);
  FillBar(10, 5, 30, 20);
  EXPECT_EQ(LitBox(Vga(), 6).Count, 0);
  SetFillStyle(graphics::kSolidFill, 2);
  FillBar(630, 470, 700, 900);  // clipped at the edge
  // Only columns 630..639 and rows 470..479 are on the screen.
  EXPECT_EQ(LitBox(Vga(), 2).Count, 10 * 10);
}

TEST_F(DisplayTest, HelpBoxImageFitsOneHeapBlock) {
  const std::uint32_t size = ImageSize(92, 190, 92 + 452, 190 + 100);
  // Four bytes come before the pixels. The box is 453 pixels wide at half a byte each, rounded up
  // to 227 bytes a row, over 101 rows: 22931 bytes in all.
  EXPECT_EQ(size, 4u + 227u * 101u);
  EXPECT_LE(size, 65025u);
}

// The cases cover a large box, a single pixel, the bottom right corner of the screen and a
// two-pixel strip at an odd column.
TEST_F(DisplayTest, SavedRectangleIsPutBackExactly) {
  OpenScreen();
  PaintPattern();
  const std::vector<std::uint8_t> before = ScreenPixels();
  for (const auto& [left, top, right, bottom] :
       {std::tuple{92, 190, 544, 290}, std::tuple{0, 0, 0, 0}, std::tuple{600, 400, 639, 479},
        std::tuple{11, 13, 12, 13}}) {
    const std::uint32_t size = ImageSize(left, top, right, bottom);
    const FarPointer buffer = GetMem(size);
    SaveRectangle(left, top, right, bottom, buffer);
    // Overwriting the area first makes a restore that does nothing fail the comparison.
    SetFillStyle(graphics::kSolidFill, 4);
    FillBar(left, top, right, bottom);
    RestoreRectangle(left, top, buffer, graphics::kCopyPut);
    // Freed with the size it was allocated with, and before the check.
    FreeMem(buffer, size);
    EXPECT_EQ(ScreenPixels(), before) << left << "," << top;
  }
}

TEST_F(DisplayTest, RectanglePutElsewhereCarriesItsPixels) {
  OpenScreen();
  PaintPattern();
  const std::uint32_t size = ImageSize(1, 2, 5, 4);
  const FarPointer buffer = GetMem(size);
  SaveRectangle(1, 2, 5, 4, buffer);
  const int expected = ReadPixel(3, 3);
  RestoreRectangle(101, 202, buffer, graphics::kCopyPut);
  // Pixel 3, 3 is two columns and one row into the saved rectangle, so it lands at 103, 203.
  EXPECT_EQ(ReadPixel(103, 203), expected);
  // The pattern gives 14 here, so the screen now holds 14 ^ 5 = 11. Combining that with the saved
  // 14 leaves 5, where a plain copy would leave 14.
  PlotPixel(3, 3, expected ^ 5);
  RestoreRectangle(1, 2, buffer, graphics::kXorPut);
  EXPECT_EQ(ReadPixel(3, 3), 5);
}

}  // namespace
