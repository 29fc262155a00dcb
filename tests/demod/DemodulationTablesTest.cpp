/*
 * Checks the lookup tables that turn pairs of samples into crossing points and pairs of levels
 * into colours. The fixture installs a machine and builds the tables before each test. Samples 0
 * to 255 pass through LevelMap onto levels 0 to 254, and CrossingTable holds one entry per pair of
 * levels. CrossingTest is checked with worked values and over all sample pairs, and the raw tables
 * against exact arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "demod/Demod.h"
#include "platform/pc/Machine.h"

namespace {

class DemodulationTables : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::InstallMachine(std::make_unique<pc::Machine>(pc::ClockKind::kFast, 200000));
    BuildDemodulationTables();
  }
  void TearDown() override {
    pc::RemoveMachine();
    // The pointer is not a fixture member and outlives the test, so it is cleared once the machine
    // is gone.
    CrossingTable = nullptr;
  }
};

// Fraction runs from the later level towards the earlier one in 255ths. For 100, 200 the levels
// are 100 and 199: |32512 - 255 * 199| / 99 = 184.
struct CrossingCase {
  int Earlier, Later;
  bool Crosses;
  int Fraction;
};

TEST_F(DemodulationTables, CrossingTestAnswersThePairsOfTheMiddleValue) {
  const CrossingCase Cases[] = {
      {128, 128, false, 255}, {127, 128, false, 255},  // 127 and 128 are both low
      {128, 129, true, 128},  {129, 128, true, 127},   //
      {0, 255, true, 127},    {255, 0, true, 128},     //
      {100, 200, true, 184},  {200, 100, true, 70},    //
      {0, 129, true, 1},      {129, 0, true, 254},     //
      {0, 0, false, 255},     {255, 255, false, 255}, {129, 255, false, 255},
  };
  for (const CrossingCase& Case : Cases) {
    // A real crossing gives 1 to 254 and no crossing gives 255, so 0 exposes a Fraction that was
    // never written.
    std::uint8_t Fraction = 0;
    const bool Crosses = CrossingTest(static_cast<std::uint8_t>(Case.Earlier),
                                      static_cast<std::uint8_t>(Case.Later), Fraction);
    EXPECT_EQ(Crosses, Case.Crosses) << Case.Earlier << ", " << Case.Later;
    EXPECT_EQ(Fraction, Case.Fraction) << Case.Earlier << ", " << Case.Later;
  }
}

TEST_F(DemodulationTables, CrossingTestAgreesWithTheTableForEverySamplePair) {
  for (int Earlier = 0; Earlier < 256; ++Earlier) {
    for (int Later = 0; Later < 256; ++Later) {
      std::uint8_t Fraction = 0;
      const bool Crosses = CrossingTest(static_cast<std::uint8_t>(Earlier),
                                        static_cast<std::uint8_t>(Later), Fraction);
      const bool Straddles = (Earlier >= 129) != (Later >= 129);  // samples 0..128 count as low
      ASSERT_EQ(Crosses, Straddles) << Earlier << ", " << Later;
      ASSERT_EQ(Crosses, Fraction < 255) << Earlier << ", " << Later;
    }
  }
}

TEST_F(DemodulationTables, CrossingTableHoldsHalfNoCrossingAndHalfFractions) {
  int NoCrossingEntries = 0;
  int FractionEntries = 0;
  for (int Offset = 0; Offset < 255 * 255; ++Offset) {
    if (CrossingTable[Offset] == 255)
      ++NoCrossingEntries;
    else
      ++FractionEntries;
  }
  // Levels 0..127 are low and 128..254 high, which makes 128 low and 127 high levels.
  EXPECT_EQ(NoCrossingEntries, 128 * 128 + 127 * 127);
  EXPECT_EQ(FractionEntries, 2 * 128 * 127);
}

TEST_F(DemodulationTables, CrossingTableIsTheTruncatedCrossingPointExactly) {
  // 255 x |T - b| / |a - b| in floating point is right except where the exact
  // value is whole: there rounding may land just below it, the table may not.
  const double Threshold = 32512.0 / 255.0;
  int WholeEntries = 0;
  for (int A = 0; A < 255; ++A) {
    for (int B = 0; B < 255; ++B) {
      const int Entry = CrossingTable[A * 255 + B];
      if ((A <= 127) == (B <= 127)) {
        ASSERT_EQ(Entry, 255) << A << ", " << B;
        continue;
      }
      // Scaling by 255 keeps the threshold 32512 / 255 whole. A = 0, B = 128 gives 128 / 128 = 1.
      // The levels lie on opposite sides here, so the denominator is never zero.
      const int Numerator = std::abs(32512 - 255 * B);
      const int Denominator = std::abs(A - B);
      if (Numerator % Denominator == 0) {
        ++WholeEntries;
        ASSERT_EQ(Entry, Numerator / Denominator) << A << ", " << B;
      } else {
        const double Exact = std::fabs((Threshold - B) / (A - B)) * 255;
        ASSERT_EQ(Entry, static_cast<int>(std::trunc(Exact))) << A << ", " << B;
      }
    }
  }
  // Guards against the exact branch never having run.
  EXPECT_GT(WholeEntries, 0);
}

// Samples 127 and 128 share level 127, which fits 256 samples into 255 levels.
TEST_F(DemodulationTables, LevelMapSqueezesSamplesOntoTheLevelScale) {
  for (int S = 0; S <= 127; ++S) EXPECT_EQ(LevelMap[S], S) << S;
  for (int S = 128; S <= 255; ++S) EXPECT_EQ(LevelMap[S], S - 1) << S;
  EXPECT_EQ(LevelMap[127], 127);
  EXPECT_EQ(LevelMap[128], 127);
  EXPECT_EQ(LevelMap[129], 128);
  EXPECT_EQ(LevelMap[255], 254);
}

// Levels 0 and 15 give sqrt(112.5) = 10.6, stored as 11; truncating would give 10.
TEST_F(DemodulationTables, PairTableIsTheRootMeanSquareOfTheTwoLevels) {
  struct PairCase {
    int I, J, Colour;
  };
  const PairCase Cases[] = {{0, 0, 0},  {0, 1, 1},  {0, 15, 11}, {7, 8, 8},
                            {3, 12, 9}, {4, 12, 9}, {1, 2, 2},   {15, 15, 15}};
  for (const PairCase& Case : Cases)
    EXPECT_EQ(PairTable[Case.I * 16 + Case.J], Case.Colour) << Case.I << ", " << Case.J;

  for (int I = 0; I < 16; ++I) {
    EXPECT_EQ(PairTable[I * 16 + I], I);
    for (int J = 0; J < 16; ++J) {
      EXPECT_EQ(PairTable[I * 16 + J], PairTable[J * 16 + I]) << I << ", " << J;
      EXPECT_LE(PairTable[I * 16 + J], 15);
    }
  }
}

}  // namespace
