// What the graphics library tells the machine's plot watch: each run of single
// pixels along a row once it has ended, while the row still stands as plotted,
// and each clear; through the receiver's own clear, grid and grab.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/Display.h"
#include "platform/graphics/Graphics.h"
#include "tests/display/DisplayTestSupport.h"
#include "tests/support/RunCaptured.h"

namespace {

using display_testing::DisplayTest;

struct Told {
  int Row = -1, Pixels = 0;  // -1: the screen was cleared
  std::vector<std::uint8_t> Levels;
  friend bool operator==(const Told& a, const Told& b) {
    return a.Row == b.Row && a.Pixels == b.Pixels;
  }
};

void PrintTo(const Told& told, std::ostream* out) {
  *out << (told.Row < 0 ? std::string("cleared")
                        : "row " + std::to_string(told.Row) + " x " + std::to_string(told.Pixels));
}

class Watch : public pc::PlotWatch {
 public:
  void RowPlotted(int y, int pixels) override {
    const std::uint8_t* row = pc::TheMachine().vga().Pixels() + y * pc::Vga::kWidth;
    told.push_back({y, pixels, {row, row + pc::Vga::kWidth}});
  }
  void ScreenCleared() override { told.push_back({-1, 0, {}}); }
  std::vector<Told> told;
};

// A received line pair as the demodulator paints it.
void PaintRow(int y, int level) {
  for (int x = 0; x < 621; ++x) PlotPixel(x, y, level);
}

class PlotWatchTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    OpenScreen();
    Machine().SetPlotWatch(&watch_);
  }
  Watch watch_;
};

TEST_F(PlotWatchTest, EachRowIsToldWhenThePlottingLeavesItAndEachClearAfterIt) {
  ClearScreen();
  DrawGridAndHint();
  PaintRow(1, 3);
  // Back at the top (the receiver's p) right after the first row: a new run.
  PaintRow(1, 4);
  PaintRow(2, 5);
  PlotPixel(10, 7, 1);
  ClearScreen();

  std::vector<Told> expected = {{-1, 0, {}}};
  for (int y = 19; y <= 479; y += 20) expected.push_back({y, 31, {}});  // the grid's dots
  expected.insert(expected.end(), {{1, 621, {}}, {1, 621, {}}, {2, 621, {}}, {7, 1, {}}});
  expected.push_back({-1, 0, {}});
  EXPECT_EQ(watch_.told, expected);
  // Told while each row still held what was plotted.
  const std::vector<Told>& told = watch_.told;
  ASSERT_EQ(told.size(), expected.size());
  EXPECT_EQ(told[told.size() - 5].Levels[620], 3);
  EXPECT_EQ(told[told.size() - 4].Levels[0], 4);
  EXPECT_EQ(told[told.size() - 3].Levels[300], 5);
  EXPECT_EQ(told[told.size() - 3].Levels[621], 0);
}

TEST_F(PlotWatchTest, TheRowBeforeAGrabIsToldBeforeItsStatusBarCoversIt) {
  const testing_support::ScratchDirectory folder;
  PaintRow(469, 2);
  ReceiveState state = display_testing::StartingState();
  WriteGrabFile(state);
  ASSERT_EQ(watch_.told.size(), 1u);
  EXPECT_EQ(watch_.told[0].Row, 469);
  EXPECT_EQ(watch_.told[0].Levels[100], 2);
  EXPECT_EQ(Vga().Pixel(100, 469), 15);  // the bar, which the grab shows
}

TEST_F(PlotWatchTest, ClosingGraphicsTellsTheLastRow) {
  PaintRow(9, 6);
  EXPECT_TRUE(watch_.told.empty());
  CloseGraphics();
  ASSERT_EQ(watch_.told.size(), 1u);
  EXPECT_EQ(watch_.told[0].Row, 9);
}

}  // namespace
