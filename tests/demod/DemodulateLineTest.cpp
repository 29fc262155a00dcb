#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "common/CaptureBuffers.h"
#include "common/ReceiverConfig.h"
#include "demod/Demod.h"
#include "platform/graphics/Graphics.h"
#include "platform/pc/Machine.h"
#include "platform/pc/Pc.h"

namespace {

constexpr int PixelsPerLine = 621;
constexpr int SampleRate = 10000;

class DemodulateLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::InstallMachine(std::make_unique<pc::Machine>(pc::ClockKind::kFast, 200000));
    BuildDemodulationTables();
    DemodBuffer = GetDmaMem(CaptureBufferSize);
    FillSilence();

    Config.LowFrequency = 1500;
    Config.HighFrequency = 2300;
    HalfCyclesPerPixel = 2;

    LineA.fill(0xEE);
    LineB.fill(0xEE);
    State.Row = 1;
    State.Column = 0;
    State.LinePhase = 0;
    State.LastRow = 479;
    State.LineA = LineA.data();
    State.LineB = LineB.data();
    State.TicksPerLine = 10;
    State.PreviousLevel = 0;
    State.FrequencySpan = Config.HighFrequency - Config.LowFrequency;
  }
  void TearDown() override {
    pc::RemoveMachine();
    CrossingTable = nullptr;
  }

  std::uint8_t* Samples() { return FarBytes(DemodBuffer); }

  // The whole buffer, so that the last pixel's searches past the block read the same.
  void FillSilence() {
    for (int K = 0; K < CaptureBufferSize; ++K) Samples()[K] = 128;
  }
  enum Waveform { Sine, Triangle };
  void FillTone(double Frequency, Waveform Shape = Triangle) {
    for (int K = 0; K < CaptureBufferSize; ++K) {
      const double Cycles = Frequency * K / SampleRate;
      double Wave;
      if (Shape == Sine) {
        Wave = std::sin(2 * std::numbers::pi * Cycles);
      } else {
        const double Phase = Cycles - std::floor(Cycles);
        Wave = Phase < 0.25 ? 4 * Phase : Phase < 0.75 ? 2 - 4 * Phase : 4 * Phase - 4;
      }
      Samples()[K] = static_cast<std::uint8_t>(std::lround(128 + 100 * Wave));
    }
  }
  // How many pixels of LineA, all but the last, hold each level.
  std::array<int, 16> LevelCounts() const {
    std::array<int, 16> Count{};
    for (int X = 0; X < PixelsPerLine - 1; ++X) ++Count.at(LineA[X]);
    return Count;
  }
  // A square wave whose crossings fall in the pairs ending at the given samples.
  void FillCrossings(const std::vector<int>& PairEnds, std::uint8_t Low = 50,
                     std::uint8_t High = 200) {
    bool IsHigh = false;
    std::size_t Next = 0;
    for (int K = 0; K < CaptureBufferSize; ++K) {
      if (Next < PairEnds.size() && PairEnds[Next] == K) {
        IsHigh = !IsHigh;
        ++Next;
      }
      Samples()[K] = IsHigh ? High : Low;
    }
  }
  void PaintRow(int Row, int Colour) {
    for (int X = 0; X < 640; ++X) PlotPixel(X, Row, Colour);
  }
  // The receive loop's bookkeeping between lines.
  void DemodulateOneLine() {
    State.Column = 0;
    DemodulateLine(State);
  }

  ReceiveState State{};
  std::array<std::uint8_t, 640> LineA{};
  std::array<std::uint8_t, 640> LineB{};
};

struct ToneCase {
  double Frequency;
  int Level;
};

// Level k is centred on LowFrequency + k/16 of the span. A triangle wave is
// straight between its samples, so the interpolated crossings are exact and
// every pixel must give the level. The last pixel may read past the block and
// fall back; it has a test of its own.
TEST_F(DemodulateLineTest, SteadyTonesGiveTheirGreyLevel) {
  const ToneCase Cases[] = {
      {1500, 0},  {1550, 1},  {1600, 2},  {1650, 3},  {1700, 4},  {1750, 5},  {1800, 6},
      {1850, 7},  {1900, 8},  {1950, 9},  {2000, 10}, {2050, 11}, {2100, 12}, {2150, 13},
      {2200, 14}, {2250, 15}, {2300, 15}, {1200, 0},  {1000, 0},  {2800, 15}, {4000, 15},
  };
  for (const ToneCase& Case : Cases) {
    FillTone(Case.Frequency, Triangle);
    DemodulateOneLine();
    const std::array<int, 16> Count = LevelCounts();
    EXPECT_EQ(Count[Case.Level], PixelsPerLine - 1) << Case.Frequency << " Hz";
  }
}

// A sine is curved between samples, and at four or five samples a cycle the
// straight line between them misses the crossing by enough to move some pixels
// of the upper levels into a neighbour. The bounds and the midpoint are exact.
TEST_F(DemodulateLineTest, SineTonesGiveTheirGreyLevel) {
  struct SineCase {
    double Frequency;
    int Level;
    int Spread;  // levels a pixel may stray from Level
  };
  const SineCase Cases[] = {
      {1500, 0, 0},  {1900, 8, 0},  {2300, 15, 0}, {1200, 0, 0},  {2800, 15, 0},
      {1550, 1, 0},  {1600, 2, 0},  {1650, 3, 0},  {1700, 4, 0},  {1750, 5, 0},
      {1800, 6, 0},  {1850, 7, 0},  {1950, 9, 0},  {2000, 10, 0}, {2050, 11, 0},
      {2100, 12, 0}, {2150, 13, 1}, {2200, 14, 1}, {2250, 15, 0},
  };
  for (const SineCase& Case : Cases) {
    FillTone(Case.Frequency, Sine);
    DemodulateOneLine();
    const std::array<int, 16> Count = LevelCounts();
    int Near = 0;
    for (int Level = Case.Level - Case.Spread; Level <= Case.Level + Case.Spread; ++Level)
      if (Level >= 0 && Level <= 15) Near += Count[Level];
    EXPECT_EQ(Near, PixelsPerLine - 1) << Case.Frequency << " Hz";
    EXPECT_GT(Count[Case.Level], (PixelsPerLine - 1) / 2) << Case.Frequency << " Hz";
  }
}

TEST_F(DemodulateLineTest, OtherBoundsMoveTheScale) {
  Config.LowFrequency = 1200;
  Config.HighFrequency = 2000;
  State.FrequencySpan = 800;
  const ToneCase Cases[] = {{1200, 0}, {1600, 8}, {2000, 15}, {1450, 5}};
  for (const ToneCase& Case : Cases) {
    FillTone(Case.Frequency);
    DemodulateOneLine();
    for (int X = 0; X < PixelsPerLine - 1; ++X)
      ASSERT_EQ(LineA[X], Case.Level) << Case.Frequency << " Hz at pixel " << X;
  }
}

TEST_F(DemodulateLineTest, HalfALevelRoundsAwayFromZero) {
  // Crossings c0, c1, c2 exactly 600/255 samples apart: 2125 Hz twice, which is
  // 16 x 625 / 800 = 12.5 on the 1500..2300 scale.
  //   pair (119, 134) ending at 8:  levels 119, 133, fraction 1403 / 14 -> 100
  //   pair (140, 127) ending at 10: levels 139, 127, fraction 127 / 12  -> 10
  //   pair (125, 134) ending at 13: levels 125, 133, fraction 1403 / 8  -> 175
  // 100 + 2 x 255 - 10 = 600 and 10 + 3 x 255 - 175 = 600.
  const std::uint8_t Block[] = {119, 134, 140, 127, 125, 125, 134};
  for (int K = 0; K < CaptureBufferSize; ++K) Samples()[K] = 134;
  for (int K = 0; K < 7; ++K) Samples()[7 + K] = Block[K];
  for (int K = 0; K < 7; ++K) Samples()[K] = 119;

  DemodulateOneLine();

  EXPECT_EQ(LineA[0], 13);
  EXPECT_EQ(LineA[1], 0) << "no crossings after the first pixel: the row above";
}

TEST_F(DemodulateLineTest, SilenceOnRowOneCopiesTheBackground) {
  PaintRow(1, 7);  // what an earlier picture left on row 1
  State.PreviousLevel = 9;

  DemodulateOneLine();
  for (int X = 0; X < PixelsPerLine; ++X) ASSERT_EQ(LineA[X], 0) << X;
  for (int X = 0; X < 640; ++X) ASSERT_EQ(ReadPixel(X, 1), 7) << "first line drew at " << X;

  State.LinePhase = 1;
  DemodulateOneLine();
  for (int X = 0; X < PixelsPerLine; ++X) {
    ASSERT_EQ(LineB[X], 0) << X;
    ASSERT_EQ(ReadPixel(X, 1), 0) << X;
  }
  for (int X = PixelsPerLine; X < 640; ++X) ASSERT_EQ(ReadPixel(X, 1), 7) << X;
  EXPECT_EQ(State.PreviousLevel, 0);
}

TEST_F(DemodulateLineTest, SilenceOnALaterRowRepeatsTheRowAbove) {
  State.Row = 200;
  for (int X = 0; X < 640; ++X) PlotPixel(X, 199, (X * 7) % 16);

  DemodulateOneLine();
  State.LinePhase = 1;
  DemodulateOneLine();

  for (int X = 0; X < PixelsPerLine; ++X) {
    ASSERT_EQ(LineA[X], (X * 7) % 16) << X;
    ASSERT_EQ(LineB[X], (X * 7) % 16) << X;
    ASSERT_EQ(ReadPixel(X, 200), (X * 7) % 16) << X;
  }
  EXPECT_EQ(State.PreviousLevel, (620 * 7) % 16);
}

TEST_F(DemodulateLineTest, HalfPeriodsOfNineSamplesAreNeverMeasured) {
  // Crossings every 9 samples (about 555 Hz): a pixel whose first window holds
  // a crossing misses the second and repeats the previous pixel; one whose
  // first window holds none copies the pixel above.
  std::vector<int> PairEnds;
  for (int K = 9; K < CaptureBufferSize; K += 9) PairEnds.push_back(K);
  FillCrossings(PairEnds);
  State.Row = 50;
  PaintRow(49, 5);
  State.PreviousLevel = 12;  // the last pixel of the line before

  DemodulateOneLine();

  double Previous = 12;
  int Repeats = 0, Copies = 0;
  for (int X = 0; X < PixelsPerLine; ++X) {
    const int SamplePosition = 8 * (X + 1);
    const bool FirstWindowCrosses = (SamplePosition + 8) / 9 * 9 <= SamplePosition + 4;
    const double Expected = FirstWindowCrosses ? Previous : 5;
    FirstWindowCrosses ? ++Repeats : ++Copies;
    ASSERT_EQ(LineA[X], Expected) << "pixel " << X;
    Previous = Expected;
  }
  EXPECT_EQ(LineA[0], 12) << "the first pixel repeats the line before";
  EXPECT_GT(Repeats, 100);
  EXPECT_GT(Copies, 100);
}

TEST_F(DemodulateLineTest, HalfPeriodsOfEightSamplesAreMeasured) {
  // 625 Hz on a 500..900 scale: level 16 x 125 / 400 = 5.
  Config.LowFrequency = 500;
  Config.HighFrequency = 900;
  State.FrequencySpan = 400;
  std::vector<int> PairEnds;
  for (int K = 8; K < CaptureBufferSize; K += 8) PairEnds.push_back(K);
  FillCrossings(PairEnds, 28, 228);  // symmetric about the middle: equal fractions

  DemodulateOneLine();

  // The last two pixels reach past the block with their second half-cycle.
  for (int X = 0; X < PixelsPerLine - 2; ++X) ASSERT_EQ(LineA[X], 5) << X;
}

TEST_F(DemodulateLineTest, LastPixelFallsBackWhenItsCrossingsRunPastTheBlock) {
  struct LastPixelCase {
    std::vector<int> PairEnds;
    int Level;
  };
  // Crossings two samples apart, from 50 to 200 and back: above 2300 Hz.
  const LastPixelCase Cases[] = {
      {{4968, 4970, 4972}, 15},  // the last pair begins at 4971, inside the block
      {{4969, 4971, 4973}, 6},   // it begins at 4972: the pixel above
      {{4972, 4974, 4976}, 6},
  };
  State.Row = 10;
  PaintRow(9, 6);
  for (const LastPixelCase& Case : Cases) {
    FillCrossings(Case.PairEnds);
    DemodulateOneLine();
    EXPECT_EQ(LineA[PixelsPerLine - 1], Case.Level) << Case.PairEnds[0];
    EXPECT_EQ(LineA[PixelsPerLine - 2], 6) << Case.PairEnds[0];
  }
}

TEST_F(DemodulateLineTest, AMissingSecondCrossingRepeatsThePreviousPixel) {
  struct MissingCase {
    std::vector<int> PairEnds;
    std::array<int, 4> Levels;  // of the first four pixels
  };
  // The row above holds 3, the line before ended on 11. Crossings two samples
  // apart measure far above the scale (15).
  const MissingCase Cases[] = {
      // Pixels 0 and 1 measure; pixel 2 finds 24 and nothing after it.
      {{8, 10, 12, 14, 16, 18, 20, 22, 24}, {15, 15, 15, 3}},
      // The first half-cycle measures, the second misses its end.
      {{8, 10}, {11, 3, 3, 3}},
      {{8}, {11, 3, 3, 3}},
  };
  State.Row = 30;
  PaintRow(29, 3);
  for (const MissingCase& Case : Cases) {
    FillCrossings(Case.PairEnds);
    State.PreviousLevel = 11;
    DemodulateOneLine();
    for (int X = 0; X < 4; ++X)
      EXPECT_EQ(LineA[X], Case.Levels[X])
          << "pixel " << X << ", crossings up to " << Case.PairEnds.back();
  }
}

TEST_F(DemodulateLineTest, FirstLineStoresSecondLineDrawsThePair) {
  State.Row = 100;
  State.Column = 0;
  State.TicksPerLine = 13;  // a digit key's shift
  PaintRow(100, 2);
  PaintRow(99, 4);

  FillTone(1700);  // level 4
  DemodulateOneLine();
  EXPECT_EQ(State.Column, 621);
  EXPECT_EQ(State.TicksPerLine, 10);
  for (int X = 0; X < PixelsPerLine - 1; ++X) ASSERT_EQ(LineA[X], 4) << X;
  for (int X = 0; X < 640; ++X) {
    ASSERT_EQ(LineB[X], 0xEE) << X;
    ASSERT_EQ(ReadPixel(X, 100), 2) << X;
  }

  State.LinePhase = 1;
  State.TicksPerLine = 14;
  FillTone(2100);  // level 12
  DemodulateOneLine();
  EXPECT_EQ(State.Column, 621);
  EXPECT_EQ(State.TicksPerLine, 10);
  for (int X = 0; X < PixelsPerLine - 1; ++X) {
    ASSERT_EQ(LineB[X], 12) << X;
    ASSERT_EQ(ReadPixel(X, 100), 9) << X;  // the root mean square of 4 and 12
  }
  EXPECT_EQ(ReadPixel(620, 100), PairTable[LineB[620] * 16 + LineA[620]]);
  for (int X = PixelsPerLine; X < 640; ++X) ASSERT_EQ(ReadPixel(X, 100), 2) << X;
  for (int X = 0; X < 640; ++X) ASSERT_EQ(ReadPixel(X, 99), 4) << X;
  for (int X = PixelsPerLine; X < 640; ++X) ASSERT_EQ(LineA[X], 0xEE) << X;
}

TEST_F(DemodulateLineTest, PreviousLevelCarriesAcrossLines) {
  State.Row = 20;
  PaintRow(19, 3);
  FillCrossings({4968, 4970, 4972});  // only the last pixel measures: 15
  DemodulateOneLine();
  ASSERT_EQ(LineA[PixelsPerLine - 2], 3);
  ASSERT_EQ(LineA[PixelsPerLine - 1], 15);
  EXPECT_EQ(State.PreviousLevel, 15);

  // The next block's first pixel finds its first crossing but not its second.
  FillCrossings({8});
  State.LinePhase = 1;
  DemodulateOneLine();
  EXPECT_EQ(LineB[0], 15);
  EXPECT_EQ(LineB[1], 3);
  EXPECT_EQ(State.PreviousLevel, 3);
}

}  // namespace
