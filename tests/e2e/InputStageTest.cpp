// The card's input stage through the built skyrx on the fast clock: a clean
// chart reaches the receiver untouched, quiet and loud tones give their grey
// levels, noisy and quiet charts stay above their floors, and the line at exit
// says how far the sender is tuned off.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/CardReception.h"
#include "tools/faxgen/testcard.h"

namespace {

using testing_support::kGrabHeight;
using testing_support::kGrabWidth;
using testing_support::ReceivePicture;
using testing_support::Reception;

constexpr std::size_t kGrabBytes = std::size_t{kGrabWidth} * kGrabHeight;

TEST(InputStageTest, ACleanChartReachesTheReceiverUntouched) {
  const faxgen::LevelPicture card = faxgen::MakeTestCard();
  const Reception automatic = ReceivePicture(card, "");
  const Reception unfiltered = ReceivePicture(card, "", "SKYRX_FILTER=off");
  const Reception bypassed = ReceivePicture(card, "", "SKYRX_GAIN=off SKYRX_FILTER=off");
  ASSERT_EQ(automatic.Grab.size(), kGrabBytes);
  EXPECT_TRUE(automatic.Grab == unfiltered.Grab);
  EXPECT_TRUE(automatic.Grab == bypassed.Grab);
  EXPECT_NE(automatic.Errors.find("filter on 0 % of lines"), std::string::npos) << automatic.Errors;
  EXPECT_NE(automatic.Errors.find("on tune"), std::string::npos) << automatic.Errors;
}

struct ToneCase {
  int Dbfs;
};

void PrintTo(const ToneCase& c, std::ostream* out) {
  *out << c.Dbfs << " dBFS";
}

class SteadyToneTest : public ::testing::TestWithParam<ToneCase> {};

// The tones of the bounds and their middle, made by sox at levels from far too
// quiet for 8 bits to full scale: once the gain has settled, every pixel of a
// row shows the tone's level.
TEST_P(SteadyToneTest, GivesItsGreyLevelAtAnyInputLevel) {
  struct Tone {
    int Hz, Level;
  };
  for (const Tone tone : {Tone{1500, 0}, Tone{1900, 8}, Tone{2300, 15}}) {
    const Reception reception = testing_support::ReceiveRecording(
        "sox -n -r 11025 -b 16 input.wav synth 10 sine " + std::to_string(tone.Hz) + " vol " +
        std::to_string(GetParam().Dbfs) + "dB");
    ASSERT_EQ(reception.SenderStatus, 0) << "sox";
    ASSERT_EQ(reception.Grab.size(), kGrabBytes);
    long wrong = 0;
    // 10 s is 10 rows; the first ones let the gain settle. The line's last
    // pixel reads into the silence after the block, as the receiver does.
    for (int row = 5; row <= 9; ++row)
      for (int x = 0; x < 620; ++x)
        wrong += reception.Grab[static_cast<std::size_t>(row) * kGrabWidth + x] != tone.Level;
    EXPECT_EQ(wrong, 0) << tone.Hz << " Hz: " << reception.Errors;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, SteadyToneTest,
                         ::testing::Values(ToneCase{-50}, ToneCase{-40}, ToneCase{-30},
                                           ToneCase{-20}, ToneCase{-10}, ToneCase{0}),
                         [](const auto& info) {
                           return "Minus" + std::to_string(-info.param.Dbfs) + "dBFS";
                         });

struct ChartCase {
  const char* Name;
  const char* Options;  // of faxgen
  double Exact, WithinOne, WithinOneOfSpan;
};

void PrintTo(const ChartCase& c, std::ostream* out) {
  *out << c.Name << ", floors " << c.Exact << " / " << c.WithinOne << " / " << c.WithinOneOfSpan;
}

class OffAirChartTest : public ::testing::TestWithParam<ChartCase> {};

// Off-air conditions with the default settings. The card as it was, without
// the stage, falls far below each of these floors (within one level: 22 % at
// -40 dBFS, 79 % at 10 dB, 67 % overdriven); a clean chart gives 93 / 97 %.
TEST_P(OffAirChartTest, StaysAboveItsFloor) {
  const ChartCase c = GetParam();
  const faxgen::LevelPicture card = faxgen::MakeTestCard();
  const Reception reception = ReceivePicture(card, c.Options);
  ASSERT_EQ(reception.Grab.size(), kGrabBytes);
  const testing_support::Quality quality = testing_support::CompareWithCard(reception.Grab, card);
  std::printf("%s: %.2f %% exact, %.2f %% within one level, %.2f %% within one of the span; %s",
              c.Name, 100 * quality.Exact, 100 * quality.WithinOne, 100 * quality.WithinOneOfSpan,
              reception.Errors.c_str());
  EXPECT_GE(quality.Exact, c.Exact);
  EXPECT_GE(quality.WithinOne, c.WithinOne);
  EXPECT_GE(quality.WithinOneOfSpan, c.WithinOneOfSpan);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, OffAirChartTest,
    ::testing::Values(ChartCase{"Minus40dBFS", "--level -40", 0.92, 0.96, 0.99},
                      ChartCase{"Snr15", "--snr 15", 0.70, 0.945, 0.975},
                      ChartCase{"Snr10", "--snr 10", 0.52, 0.925, 0.965},
                      ChartCase{"Overdriven20dB", "--level 20", 0.55, 0.93, 0.965}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(InputStageTest, TellsHowFarTheSenderIsTunedOff) {
  const Reception reception = ReceivePicture(faxgen::MakeTestCard(), "--low 1530 --high 2330");
  // "..., tones 1530-2279 Hz, 30 Hz high"
  const std::size_t end = reception.Errors.find(" Hz high\n");
  ASSERT_NE(end, std::string::npos) << reception.Errors;
  const std::size_t start = reception.Errors.rfind(' ', end - 1) + 1;
  EXPECT_NEAR(std::stoi(reception.Errors.substr(start, end - start)), 30, 2) << reception.Errors;
}

// The card's input stage is made for the band the receiver read from
// its own configuration, whatever that file looks like: here bounds of 1000 and
// 1800 Hz, the larger first, in hexadecimal.
TEST(InputStageTest, HearsTheBandTheReceiverRead) {
  const Reception reception = testing_support::ReceiveRecording(
      "sed -i '2s/^1500/$708/;3s/^2300/1000/' skyrx.cfg && "
      "$FAXGEN --low 1000 --high 1800 -o input.wav");
  ASSERT_EQ(reception.SenderStatus, 0);
  EXPECT_NE(reception.Errors.find(", on tune\n"), std::string::npos) << reception.Errors;
}

}  // namespace
