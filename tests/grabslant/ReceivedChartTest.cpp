// The slant meter on charts sent by faxgen at 20 dB with the sender's line off by up to
// 500 ppm, received by the built skyrx on the fast clock: the test card, charts with a border
// and a grid, charts of nothing but blocks and text, a chart followed by silence, a chart
// longer than the screen, a whole broadcast. Each is measured to one unit of the sweep delay
// or refused with a reason; the table it prints is the one the notes quote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/CardReception.h"
#include "tools/faxgen/font.h"
#include "tools/faxgen/testcard.h"
#include "tools/grabslant/slant.h"

namespace {

using faxgen::LevelPicture;

constexpr int kWhite = 0, kBlack = 15;

void FillRect(LevelPicture& picture, int x0, int y0, int x1, int y1, int level) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) picture.Set(x, y, level);
}

// A frame, a grid of thin grey lines, isobars as ellipses, a title box and a few labels.
LevelPicture GridChart() {
  const int h = 480;
  LevelPicture chart(640, h, kWhite);
  FillRect(chart, 12, 12, 627, 13, kBlack);
  FillRect(chart, 12, h - 14, 627, h - 13, kBlack);
  FillRect(chart, 12, 12, 13, h - 13, kBlack);
  FillRect(chart, 626, 12, 627, h - 13, kBlack);
  for (int x = 76; x < 626; x += 64) FillRect(chart, x, 14, x, h - 15, 9);
  for (int y = 76; y < h - 14; y += 64) FillRect(chart, 14, y, 625, y, 9);
  for (int ring = 0; ring < 7; ++ring)
    for (int step = 0; step < 4000; ++step) {
      const double angle = step * 2 * M_PI / 4000;
      chart.Set(static_cast<int>(300 + (50 + 40 * ring) * std::cos(angle)),
                static_cast<int>(h / 2 + (35 + 28 * ring) * std::sin(angle)), kBlack);
    }
  FillRect(chart, 430, h - 80, 610, h - 30, kWhite);
  FillRect(chart, 430, h - 80, 610, h - 79, kBlack);
  FillRect(chart, 430, h - 31, 610, h - 30, kBlack);
  faxgen::DrawText(chart, 440, h - 70, "SURFACE 00Z", 2, kBlack);
  faxgen::DrawText(chart, 440, h - 50, "ANALYSIS", 2, kBlack);
  faxgen::DrawText(chart, 290, h / 2 - 7, "L", 3, kBlack);
  faxgen::DrawText(chart, 120, 100, "H 1032", 2, kBlack);
  return chart;
}

// Upright lines that run to the chart's last row, so that a silence after it paints them on.
LevelPicture LinesToTheEnd() {
  LevelPicture chart(640, 480, kWhite);
  for (int x = 10; x < 640; x += 40) FillRect(chart, x, 0, x + 1, 479, kBlack);
  for (int y = 10; y < 480; y += 60) FillRect(chart, 0, y, 639, y + 1, 12);
  return chart;
}

// Blocks of several greys and lines of words: no frame, no grid, nothing taller than 48 rows.
LevelPicture BlocksAndText(int height) {
  LevelPicture chart(640, height, kWhite);
  std::mt19937 random(11);
  const int greys[] = {4, 7, 10, 13, 15};
  for (int block = 0; block < height / 12; ++block) {
    const int x = static_cast<int>(random() % 600), y = static_cast<int>(random() % (height - 30));
    FillRect(chart, x, y, x + 8 + static_cast<int>(random() % 56),
             y + 8 + static_cast<int>(random() % 40), greys[random() % 5]);
  }
  const char* words[] = {"GALE", "WARNING", "NORTH", "SEA", "FORECAST", "1012", "HPA",
                         "WIND", "SW",      "7",     "TO",  "SEVERE",   "8",    "RAIN"};
  for (int y = 20; y < height - 20; y += 44)
    for (int x = 20; x < 560;) {
      const std::string word = words[random() % 14];
      faxgen::DrawText(chart, x, y, word, random() % 3 == 0 ? 1 : 2, kBlack);
      x += faxgen::TextWidth(word, 2) + 14;
    }
  return chart;
}

// Blocks of every grey at random places and sizes, overlapping, and nothing else.
LevelPicture RandomBlocks() {
  LevelPicture chart(640, 480, kWhite);
  std::mt19937 random(5);
  for (int block = 0; block < 300; ++block) {
    const int x = static_cast<int>(random() % 600), y = static_cast<int>(random() % 450);
    FillRect(chart, x, y, std::min(639, x + 8 + static_cast<int>(random() % 64)),
             std::min(479, y + 8 + static_cast<int>(random() % 40)),
             static_cast<int>(random() % 16));
  }
  return chart;
}

// Ramps across the line, steps of grey along it, and checkerboards of two sizes.
LevelPicture RampsStepsAndCheckerboards() {
  LevelPicture chart(640, 480, kWhite);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 640; ++x) {
      const int ramp = x * 16 / 640;
      chart.Set(x, y, (y / 40) % 2 ? 15 - ramp : ramp);
    }
  for (int y = 160; y < 320; ++y)
    for (int x = 0; x < 640; ++x) chart.Set(x, y, (x / 40 + (y - 160) / 80 * 5) % 16);
  for (int y = 320; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const int size = x < 320 ? 16 : 32;
      chart.Set(x, y, ((x / size) + (y / size)) % 2 ? kBlack : kWhite);
    }
  return chart;
}

// Columns of grey one level apart and ramps across the line: no edge stronger than a level but
// the line's own start, where the steps begin again.
LevelPicture GentleStepsAndRamps() {
  LevelPicture chart(640, 480, kWhite);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const int band = y / 60;
      chart.Set(x, y,
                band % 2 ? (x / 40 + band) % 16 : (band % 4 ? 15 - x * 16 / 640 : x * 16 / 640));
    }
  return chart;
}

LevelPicture HorizontalBands() {
  LevelPicture chart(640, 480, kWhite);
  for (int y = 0; y < 480; ++y)
    if ((y / 12) % 2) FillRect(chart, 0, y, 639, y, kBlack);
  return chart;
}

LevelPicture SampleChart() {
  std::ifstream in(std::string(SKYRX_SOURCE_DIR) + "/samples/chart.pgm", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  return faxgen::ReadPgm(bytes).picture;
}

enum class Chart {
  kCard,
  kGrid,
  kSample,
  kLinesToTheEnd,
  kBlocksAndText,
  kLong,
  kWhite,
  kBands,
  kRandomBlocks,
  kRamps,
  kGentle
};

LevelPicture Draw(Chart chart) {
  switch (chart) {
    case Chart::kCard:
      return faxgen::MakeTestCard();
    case Chart::kGrid:
      return GridChart();
    case Chart::kSample:
      return SampleChart();
    case Chart::kLinesToTheEnd:
      return LinesToTheEnd();
    case Chart::kBlocksAndText:
      return BlocksAndText(480);
    case Chart::kLong:
      return BlocksAndText(700);
    case Chart::kWhite:
      return LevelPicture(640, 480, kWhite);
    case Chart::kBands:
      return HorizontalBands();
    case Chart::kRandomBlocks:
      return RandomBlocks();
    case Chart::kRamps:
      return RampsStepsAndCheckerboards();
    case Chart::kGentle:
      return GentleStepsAndRamps();
  }
  return {};
}

struct ChartCase {
  const char* Name;
  Chart Drawn;
  int Ppm;                     // the sender's line against half a second
  const char* Keys = nullptr;  // when the grab is taken; by default as the recording ends
  const char* Sending = "";    // more of faxgen's options
  int SweepDelay = 59659;      // the receiver's
  bool Measured = true;        // false: a sound measure refuses it
};

void PrintTo(const ChartCase& c, std::ostream* out) {
  *out << c.Name;
}

class ReceivedChartTest : public ::testing::TestWithParam<ChartCase> {};

TEST_P(ReceivedChartTest, IsMeasuredToOneUnitOrRefusedWithAReason) {
  const ChartCase c = GetParam();
  std::string environment;
  if (c.Keys) environment = std::string("SKYRX_KEYS='") + c.Keys + "'";
  std::string sending = "--snr 20 --ppm " + std::to_string(c.Ppm) + " " + c.Sending;
  const testing_support::Reception reception =
      c.SweepDelay == 59659
          ? testing_support::ReceivePicture(Draw(c.Drawn), sending, environment)
          : testing_support::ReceiveRecording("sed -i '1s/^59659/" + std::to_string(c.SweepDelay) +
                                                  "/' skyrx.cfg && $FAXGEN -o input.wav " + sending,
                                              environment);
  ASSERT_EQ(reception.Grab.size(), grabslant::kGrabBytes) << reception.Errors;

  const grabslant::Slant slant = grabslant::MeasureSlant(reception.Grab, c.SweepDelay);
  // The delay that makes the receiver's line the sender's: 0.5 s x (1 + ppm) of 1193182 Hz,
  // ten ticks a line.
  const double truth = 0.5 * (1 + c.Ppm * 1e-6) * 1193182.0 / 10;
  const double line_ppm = (truth / c.SweepDelay - 1) * 1e6;  // against the receiver's line
  if (slant.found)
    std::printf("| %s | %+d | %.2f | %ld | %+.2f | %+.1f of %+.1f ppm | %d of %d rows |\n", c.Name,
                c.Ppm, truth, slant.sweep_delay, slant.sweep_delay - truth, slant.ppm, line_ppm,
                slant.rows, slant.rows + slant.silent_rows);
  else
    std::printf("| %s | %+d | %.2f | refused: %s |\n", c.Name, c.Ppm, truth, slant.why.c_str());
  if (c.Measured) {
    ASSERT_TRUE(slant.found) << slant.why;
    EXPECT_LE(std::fabs(slant.sweep_delay - truth), 1.0);
  } else {
    EXPECT_FALSE(slant.found) << slant.sweep_delay << " against " << truth;
    EXPECT_FALSE(slant.why.empty());
  }
}

constexpr const char* kSilenceAfter = "end+320:G end+321:Esc";  // 320 rows painted over silence

INSTANTIATE_TEST_SUITE_P(
    Table, ReceivedChartTest,
    ::testing::Values(
        ChartCase{"card_m500", Chart::kCard, -500}, ChartCase{"card_m250", Chart::kCard, -250},
        ChartCase{"card_0", Chart::kCard, 0}, ChartCase{"card_p250", Chart::kCard, 250},
        ChartCase{"card_p500", Chart::kCard, 500}, ChartCase{"grid_m500", Chart::kGrid, -500},
        ChartCase{"grid_m250", Chart::kGrid, -250}, ChartCase{"grid_0", Chart::kGrid, 0},
        ChartCase{"grid_p250", Chart::kGrid, 250}, ChartCase{"grid_p500", Chart::kGrid, 500},
        ChartCase{"sample_m400", Chart::kSample, -400},
        ChartCase{"sample_p150", Chart::kSample, 150},
        ChartCase{"blocks_m500", Chart::kBlocksAndText, -500},
        ChartCase{"blocks_m250", Chart::kBlocksAndText, -250},
        ChartCase{"blocks_0", Chart::kBlocksAndText, 0},
        ChartCase{"blocks_p250", Chart::kBlocksAndText, 250},
        ChartCase{"blocks_p500", Chart::kBlocksAndText, 500},
        ChartCase{"random_blocks_0", Chart::kRandomBlocks, 0},
        ChartCase{"random_blocks_p50", Chart::kRandomBlocks, 50},
        ChartCase{"random_blocks_p100", Chart::kRandomBlocks, 100},
        ChartCase{"random_blocks_m100", Chart::kRandomBlocks, -100},
        ChartCase{"random_blocks_m150", Chart::kRandomBlocks, -150},
        ChartCase{"random_blocks_m300", Chart::kRandomBlocks, -300},
        ChartCase{"random_blocks_p500", Chart::kRandomBlocks, 500},
        ChartCase{"ramps_0", Chart::kRamps, 0}, ChartCase{"ramps_p100", Chart::kRamps, 100},
        ChartCase{"ramps_m100", Chart::kRamps, -100}, ChartCase{"ramps_m300", Chart::kRamps, -300},
        ChartCase{"ramps_p500", Chart::kRamps, 500}, ChartCase{"gentle_0", Chart::kGentle, 0},
        ChartCase{"gentle_p100", Chart::kGentle, 100},
        ChartCase{"gentle_m100", Chart::kGentle, -100},
        ChartCase{"gentle_m300", Chart::kGentle, -300},
        ChartCase{"gentle_p500", Chart::kGentle, 500},
        // Left in, the rows painted over the silence would stand upright at 0.
        ChartCase{"lines_then_silence_m240", Chart::kLinesToTheEnd, -240, kSilenceAfter},
        ChartCase{"blocks_then_silence_p300", Chart::kBlocksAndText, 300, kSilenceAfter},
        // 700 rows: the chart's end is painted over its beginning.
        ChartCase{"long_blocks_p300", Chart::kLong, 300},
        ChartCase{"broadcast_card_m240", Chart::kCard, -240, nullptr,
                  "--start-tone --phasing 20 --stop-tone"},
        // Nothing upright but the receiver's own faint pattern of each tone.
        ChartCase{"white_p100", Chart::kWhite, 100, nullptr, "", 59659, false},
        ChartCase{"bands_p100", Chart::kBands, 100, nullptr, "", 59659, false},
        // A line 112 pixels a row longer than the sender's: far beyond the search.
        ChartCase{"receiver_at_65000", Chart::kCard, 0, nullptr, "", 65000, false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
