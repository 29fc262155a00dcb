// Bringing up graphics with the carried driver and font, the three ways it
// fails, and the grey scale put into the DAC registers.
#include <gtest/gtest.h>

#include "display/CarriedImages.h"
#include "display/Display.h"
#include "display/GreyPalette.h"
#include "platform/graphics/Graphics.h"
#include "tests/display/DisplayTestSupport.h"
#include "tests/support/RunCaptured.h"

namespace {

using display_testing::DisplayTest;
using testing_support::RunCaptured;

// Checks InitGraphics on a plain opening, in a child process for each way it ends the program, and
// before ApplyGreyPalette. The failing runs need the child because InitGraphics exits there with
// status 1. The palette test runs in the test process itself, so it edits the global GreyPalette
// and has to put the old entries back.
TEST_F(DisplayTest, InitGraphicsOpensTheScreenWithTheTriplexFont) {
  InitGraphics();
  EXPECT_TRUE(GraphicsOpen());
  EXPECT_EQ(display_.Opens, 1);
  // Opening the screen does not prove the font was registered; selecting it and then reading kOk
  // does.
  SetTextStyle(graphics::kTriplexFont, graphics::kHorizontalDirection, 2);
  EXPECT_EQ(GraphicsResult(), graphics::kOk);
}

struct FailureCase {
  const char* What;
  // A plain function pointer takes only lambdas without captures, so the display to change comes
  // in as an argument.
  void (*Break)(DisplayTest&, display_testing::FakeDisplay&);
  const char* Output;
};

TEST_F(DisplayTest, EachFailureWritesItsLineAndEndsWithStatusOne) {
  const FailureCase cases[] = {
      {"damaged driver",
       [](DisplayTest&, display_testing::FakeDisplay&) { VgaDriverImage[20] ^= 0xFF; },
       "VGA graphics not possible on this system\n"},
      {"damaged font",
       [](DisplayTest&, display_testing::FakeDisplay&) { TriplexFontImage[4000] ^= 0x10; },
       "Error in registering Triplex Font.  Program terminated\n"},
      {"window cannot open",
       [](DisplayTest&, display_testing::FakeDisplay& display) { display.CanOpen = false; },
       "Graphics Error= -2.  Program terminated\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The child process damages its own copy of the images.
    const testing_support::Outcome outcome = RunCaptured([&] {
      c.Break(*this, display_);
      InitGraphics();
    });
    EXPECT_EQ(outcome.Output, c.Output);
    EXPECT_EQ(outcome.Status, 1);
  }
}

TEST_F(DisplayTest, GreyPaletteGoesIntoTheDacRegistersOnly) {
  // Entries 3 and 6 are overwritten below. The copy supplies both the expected greys and the
  // values restored at the end.
  const PaletteEntry saved[GreyLevels] = {
      GreyPalette[0],  GreyPalette[1],  GreyPalette[2],  GreyPalette[3],
      GreyPalette[4],  GreyPalette[5],  GreyPalette[6],  GreyPalette[7],
      GreyPalette[8],  GreyPalette[9],  GreyPalette[10], GreyPalette[11],
      GreyPalette[12], GreyPalette[13], GreyPalette[14], GreyPalette[15]};
  InitGraphics();
  // As the configuration can: index 3 red, index 6 a dark blue.
  GreyPalette[3] = {3, 63, 0, 0};
  // The first number is a DAC register, not a colour index. Palette register 6 holds 20, so index
  // 6 takes its colour from DAC register 20, and DAC register 6 keeps its default.
  GreyPalette[6] = {20, 0, 0, 30};
  ApplyGreyPalette();
  EXPECT_EQ(Vga().Shown(0), (pc::DacColour{63, 63, 63}));
  EXPECT_EQ(Vga().Shown(15), (pc::DacColour{0, 0, 0}));
  EXPECT_EQ(Vga().Shown(3), (pc::DacColour{63, 0, 0}));
  EXPECT_EQ(Vga().Dac(20), (pc::DacColour{0, 0, 30}));
  EXPECT_EQ(Vga().Dac(6), pc::Vga::EgaColour(6)) << "index 6 is shown through DAC register 20";
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(Vga().PaletteRegister(i), pc::Vga::kEgaPalette[i]);
    if (i != 3 && i != 6) {
      EXPECT_EQ(Vga().Shown(i).Red, saved[i].Red);
    }
  }
  std::copy(std::begin(saved), std::end(saved), GreyPalette);
}

}  // namespace
