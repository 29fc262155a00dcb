// The screens around the picture: welcome, grid and hint, status bar, help popup.
#include <gtest/gtest.h>

#include "display/Display.h"
#include "platform/dos/Services.h"
#include "platform/graphics/Graphics.h"
#include "tests/display/DisplayTestSupport.h"

namespace {

using display_testing::DisplayTest;

// Checks each screen by reading pixels back, either against a rule for every position, against a
// reference drawn by hand, or by counting a colour inside a rectangle. The status bar and help
// popup are drawn over a painted pattern, so that a gap, an overrun or an incomplete restore
// shows. The help test looks at the popup while it is up, from inside the speaker's tone hook,
// because ShowHelpPopup returns only after removing it.
TEST_F(DisplayTest, GridHasADotEveryTwentyPixelsAndNoneAtTheEdges) {
  OpenScreen();
  DrawGridAndHint();
  int dots = 0;
  for (int y = 0; y < 465; ++y)  // above the hint line
    for (int x = 0; x < 640; ++x) {
      // Columns 20 to 620 give 31 dots a row, and rows 19, 39 and so on to 459 give 23 rows above
      // the hint.
      const bool grid = x % 20 == 0 && x >= 20 && x <= 620 && y % 20 == 19;
      EXPECT_EQ(ReadPixel(x, y), grid ? 15 : 0) << x << "," << y;
      dots += grid;
    }
  EXPECT_EQ(dots, 23 * 31);
  // Row 479 lies below the part scanned above, so its first and last dots are checked by
  // themselves.
  EXPECT_EQ(ReadPixel(20, 479), 15);
  EXPECT_EQ(ReadPixel(620, 479), 15);
  EXPECT_EQ(ReadPixel(640 - 1, 479), 0);
}

TEST_F(DisplayTest, HintLineStandsInColourFifteenAtItsPlace) {
  OpenScreen();
  DrawGridAndHint();
  // The box starts inside out, so the first lit pixel sets all four sides. If no hint is drawn,
  // right stays -1 and the check against 380 fails.
  int left = 640, right = -1, top = 480, bottom = -1;
  for (int y = 460; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool grid = x % 20 == 0 && x >= 20 && x <= 620 && y == 479;
      if (ReadPixel(x, y) == 0 || grid) continue;
      EXPECT_EQ(ReadPixel(x, y), 15);
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  EXPECT_GE(left, 190);
  EXPECT_LE(right, 389);
  EXPECT_GT(right, 380);
  EXPECT_GE(top, 465);
  EXPECT_LE(bottom, 472);
}

struct StampCase {
  int Year, Month, Day, Hour, Minute;
  const char* Text;
};

TEST_F(DisplayTest, StatusBarShowsTheDosDateAndTime) {
  // Covers the first and last month and the leading zeros of day, hour and minute, as in 00:05.
  const StampCase cases[] = {
      {1994, 3, 5, 9, 7, "05 MAR 1994   09:07 local"},
      {2024, 1, 1, 0, 5, "01 JAN 2024   00:05 local"},
      {1999, 12, 31, 23, 59, "31 DEC 1999   23:59 local"},
  };
  OpenScreen();
  for (const StampCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // What the bar must look like, drawn by hand on a clean screen.
    ClearScreen();
    SetFillStyle(graphics::kSolidFill, 15);
    FillBar(56, 468, 262, 478);
    SetDrawingColour(0);
    SetTextStyle(graphics::kDefaultFont, graphics::kHorizontalDirection, 1);
    DrawText(60, 470, c.Text);
    const std::vector<std::uint8_t> expected = ScreenPixels();

    dos::SetDateAndTime(c.Year, c.Month, c.Day, c.Hour, c.Minute, 20);
    PaintPattern();
    // A large font is left selected on purpose: the bar must choose its own font and size, not
    // inherit the caller's.
    SetTextStyle(graphics::kTriplexFont, graphics::kHorizontalDirection, 4);
    DrawStatusBar();
    const std::vector<std::uint8_t> screen = ScreenPixels();
    int text_pixels = 0;
    for (int y = 466; y < 480; ++y)
      for (int x = 50; x < 270; ++x) {
        const bool bar = x >= 56 && x <= 262 && y >= 468 && y <= 478;
        if (!bar) continue;
        EXPECT_EQ(screen[y * 640 + x], expected[y * 640 + x]) << x << "," << y;
        text_pixels += screen[y * 640 + x] == 0;
      }
    // Guards against a match between two bars that are both without text.
    EXPECT_GT(text_pixels, 100);
    // Row 467 is just above the bar, so the pattern must survive there: (700 + 1401 + 20) % 16 =
    // 9.
    EXPECT_EQ(screen[467 * 640 + 100], (100 * 7 + 467 * 3 + 100 / 5) % 16);
  }
}

TEST_F(DisplayTest, WelcomeScreenLeavesItsColoursAndTheSmallFont) {
  OpenScreen();
  const pc::Nanos start = Machine().clock().Now();
  ShowWelcomeScreen();
  // 17 copies of the title with 20 ms after each, ten flashes of 100 ms.
  EXPECT_GE(Machine().clock().Now() - start, 1340 * pc::kMillisecond);
  EXPECT_EQ(Vga().PaletteRegister(0), 7);
  EXPECT_EQ(Vga().Dac(62), (pc::DacColour{63, 63, 12}));
  EXPECT_EQ(TextHeight("x"), 8) << "the welcome screen ends with font 0 at size 1";

  // Both corners belong to the rectangle.
  auto count_in = [&](int colour, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) count += ReadPixel(x, y) == colour;
    return count;
  };
  EXPECT_GT(count_in(14, 45, 172, 639, 300), 500) << "yellow title front";
  EXPECT_GT(count_in(1, 30, 160, 639, 300), 50) << "blue shadow";
  EXPECT_GT(count_in(6, 30, 160, 639, 300), 50) << "brown shadow";
  EXPECT_GT(count_in(4, 10, 100, 300, 150), 100) << "welcome to...";
  EXPECT_GT(count_in(5, 250, 310, 639, 350), 200) << "two magenta lines";
  EXPECT_GT(count_in(9, 285, 370, 639, 377), 100) << "the notice";
  // Neither count can be negative, so a sum of 0 means colour 9 appears nowhere above row 370 or
  // below row 377.
  EXPECT_EQ(count_in(9, 0, 0, 639, 369) + count_in(9, 0, 378, 639, 479), 0);
  EXPECT_GT(count_in(4, 10, 470, 226, 477), 100) << "Initializing... Please wait";
  EXPECT_TRUE(speaker_.Heard.empty());
}

TEST_F(DisplayTest, HelpPopupSwallowsKeysAndRestoresEveryPixel) {
  OpenScreen();
  PaintPattern();
  DrawGridAndHint();
  DrawStatusBar();
  const std::vector<std::uint8_t> before = ScreenPixels();
  // Compared after the popup closes, so heap memory it takes and does not give back is noticed.
  const std::uint32_t heap_before = Machine().heap().Used();
  std::vector<std::uint8_t> shown;
  // The user answers the beep with three quick keys, a cursor key among them.
  speaker_.OnTone = [&](unsigned) {
    shown = ScreenPixels();
    Type("g");
    TypeScanCode(72);
    Type("\x1b");
  };
  ShowHelpPopup(92, 190);

  EXPECT_EQ(ScreenPixels(), before);
  // One key is enough to close the popup; the others must go as well, or g and Esc would act as
  // commands afterwards.
  EXPECT_FALSE(Machine().keyboard().KeyAvailable());
  EXPECT_EQ(Machine().heap().Used(), heap_before);
  EXPECT_EQ(speaker_.Heard, (std::vector<unsigned>{1000, 0}));

  // Stays empty if no tone sounded, and the indexing below would then read outside the vector.
  ASSERT_FALSE(shown.empty());
  // The popup covers columns 92 to 544 and rows 190 to 290. The two corner pixels have its colour
  // 4, while the pixels just above and just to the right still hold the old screen.
  EXPECT_EQ(shown[190 * 640 + 92], 4);
  EXPECT_EQ(shown[290 * 640 + 544], 4);
  EXPECT_EQ(shown[189 * 640 + 92], before[189 * 640 + 92]);
  EXPECT_EQ(shown[290 * 640 + 545], before[290 * 640 + 545]);
  int white = 0;
  for (int y = 200; y < 278; ++y)
    for (int x = 102; x < 540; ++x) white += shown[y * 640 + x] == 15;
  EXPECT_GT(white, 2000) << "eight help lines";
}

}  // namespace
