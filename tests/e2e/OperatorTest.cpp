// Unattended reception through the built skyrx on the fast clock, with no
// window and nobody typing: broadcasts of the test card with a start tone,
// phasing lines and a stop tone, in the stations' forms and in fldigi's
// (plain tones, the pulse centred on the line start, 20 lines), come back as
// one grab with the chart's line start at the left edge and its first rows at
// the top, also from 8 phasing lines, and a second stop tone makes no second
// grab; phasing that ends before it is done is said to have, with where the
// line start stands; the operator switched off types nothing; a chart without
// tones, between bursts of noise, is never cleared or grabbed; and the same
// broadcast gives the same grab every run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/CardReception.h"
#include "tools/faxgen/testcard.h"

namespace {

using testing_support::kGrabWidth;
using testing_support::Quality;
using testing_support::ReceiveRecording;
using testing_support::Reception;

constexpr int kSamplesPerPixel = 8;
constexpr const char* kUnattended = "SKYRX_OPERATOR=on SKYRX_KEYS=end:Esc";
constexpr const char* kFldigi =
    "--start-tone --plain-tones --pulse centre --phasing 20 --stop-tone";
constexpr const char* kFldigiSnr10 =
    "--start-tone --plain-tones --pulse centre --phasing 20 --stop-tone --snr 10";

// faxgen's test card sent after `pad` seconds of silence, so that the sender's
// lines start anywhere in the receiver's; then what `then` does to input.wav.
std::string Broadcast(const std::string& options, const std::string& pad,
                      const std::string& then = "") {
  return "$FAXGEN -o sent.wav " + options + " && sox sent.wav input.wav pad " + pad + then;
}

// The last 5 s of the broadcast, its stop tone, sent again after 2 s of silence.
constexpr const char* kStopToneAgain =
    " && sox sent.wav stop.wav trim -5 pad 2 && sox input.wav stop.wav both.wav && "
    "mv both.wav input.wav";

// The shift of rows (screen row r showing card row r - 1 + shift) at which the
// grab matches the card best: 0 when the chart's first rows are at the top.
int BestRowShift(const std::vector<std::uint8_t>& grab, const faxgen::LevelPicture& card,
                 int offset) {
  int best = 0;
  long best_exact = -1;
  for (int shift = -8; shift <= 8; ++shift) {
    long exact = 0;
    for (int row = 10; row <= 460; ++row)
      for (int x = 0; x < 621; ++x) {
        const int column = (8 * x + 10 + offset) * card.width / 5000;
        if (column < 0 || column >= card.width) continue;
        exact += grab[static_cast<std::size_t>(row) * kGrabWidth + x] ==
                 card.At(column, row - 1 + shift);
      }
    if (exact > best_exact) best = shift, best_exact = exact;
  }
  return best;
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

struct BroadcastCase {
  const char* Name;
  const char* Options;  // of faxgen
  const char* Pad;      // seconds of silence before
  double Exact, WithinOne;
  bool Plain = false;     // plain start and stop tones
  const char* Then = "";  // done to the recording after
};

void PrintTo(const BroadcastCase& c, std::ostream* out) {
  *out << c.Name << ": " << c.Options << " after " << c.Pad << " s";
}

class UnattendedTest : public ::testing::TestWithParam<BroadcastCase> {};

TEST_P(UnattendedTest, OneGrabWithTheChartPhasedToTheLeftEdgeAndAtTheTop) {
  const BroadcastCase c = GetParam();
  const faxgen::LevelPicture card = faxgen::MakeTestCard();
  const Reception reception = ReceiveRecording(Broadcast(c.Options, c.Pad, c.Then), kUnattended);
  ASSERT_EQ(reception.SenderStatus, 0);
  EXPECT_EQ(reception.ReceiverStatus, 0);
  EXPECT_EQ(reception.Grabs, 1) << reception.Errors;
  ASSERT_EQ(reception.Grab.size(), std::size_t{kGrabWidth} * testing_support::kGrabHeight);
  const Quality quality = testing_support::CompareWithCard(reception.Grab, card);
  std::printf("%s: line start %+.1f px from the left edge, %.2f %% exact, %.2f %% within one\n%s",
              c.Name, static_cast<double>(quality.OffsetSamples) / kSamplesPerPixel,
              100 * quality.Exact, 100 * quality.WithinOne, reception.Errors.c_str());
  EXPECT_LE(std::abs(quality.OffsetSamples), 2 * kSamplesPerPixel);
  EXPECT_EQ(BestRowShift(reception.Grab, card, quality.OffsetSamples), 0);
  EXPECT_GE(quality.Exact, c.Exact);
  EXPECT_GE(quality.WithinOne, c.WithinOne);
  EXPECT_EQ(Count(reception.Errors, "start tone heard"), 1) << reception.Errors;
  EXPECT_EQ(Count(reception.Errors, ": phased by "), 1) << reception.Errors;
  EXPECT_EQ(Count(reception.Errors, "grab0.raw written"), 1) << reception.Errors;
  // Heard in the form it was sent in, start and stop.
  EXPECT_EQ(Count(reception.Errors, " Hz, plain, "), c.Plain ? 2 : 0) << reception.Errors;
}

// The e2e floors of the clean and the 10 dB test card.
INSTANTIATE_TEST_SUITE_P(
    Broadcasts, UnattendedTest,
    ::testing::Values(
        BroadcastCase{"Clean", "--start-tone --phasing 60 --stop-tone", "0", 0.90, 0.95},
        BroadcastCase{"CleanLate", "--start-tone --phasing 60 --stop-tone", "0.2371", 0.90, 0.95},
        BroadcastCase{"Snr10", "--start-tone --phasing 60 --stop-tone --snr 10", "0.4113", 0.52,
                      0.925},
        BroadcastCase{"ShortPhasing", "--start-tone --phasing 20 --stop-tone", "0.3", 0.90, 0.95},
        BroadcastCase{"Index288", "--start-tone=675 --phasing 60 --stop-tone --snr 20", "1.0907",
                      0.65, 0.93},
        // fldigi's forms: plain tones, the pulse centred on the line start, 10 s of phasing.
        // In 10 s (and in 8 lines) the receiver's pairs of lines are the sender's rows only
        // when the way there is short: a screen row then shows two rows of the chart, and
        // fewer pixels are exact.
        BroadcastCase{"Fldigi", kFldigi, "0.2637", 0.85, 0.90, true},
        BroadcastCase{"FldigiSnr10", kFldigiSnr10, "0.0762", 0.52, 0.925, true},
        BroadcastCase{"CentredPulseAlternatingTones",
                      "--start-tone --pulse centre --phasing 20 --stop-tone", "0.3887", 0.90, 0.95},
        BroadcastCase{"TrailingPulse", "--start-tone --pulse trailing --phasing 60 --stop-tone",
                      "0.1387", 0.90, 0.95},
        BroadcastCase{"PlainTones", "--start-tone=675 --plain-tones --phasing 60 --stop-tone",
                      "0.4512", 0.90, 0.95, true},
        // The fewest phasing lines it phases on, when the way there is short.
        BroadcastCase{"EightPhasingLines", "--start-tone --phasing 8 --stop-tone", "0.1387", 0.85,
                      0.90},
        BroadcastCase{"StopToneAgain", "--start-tone --phasing 60 --stop-tone", "0.2012", 0.90,
                      0.95, false, kStopToneAgain}),
    [](const auto& info) { return std::string(info.param.Name); });

class EndedEarlyTest : public ::testing::TestWithParam<const char*> {};

// fldigi's forms with 8 phasing lines, too few for the way from where they
// start: the operator says so, and where the line start stands is where the
// chart's left edge is in the grab. After 0.3262 s a nudge runs as the chart
// begins; after 0.1699 s the chart's first rows hold a bar like the pulse.
TEST_P(EndedEarlyTest, PhasingEndedBeforeItWasDoneSaysWhereTheLineStartStands) {
  const faxgen::LevelPicture card = faxgen::MakeTestCard();
  const Reception reception = ReceiveRecording(
      Broadcast("--start-tone --plain-tones --pulse centre --phasing 8 --stop-tone", GetParam()),
      kUnattended);
  ASSERT_EQ(reception.Grabs, 1) << reception.Errors;
  const std::string said = "phasing ended before it was done";
  const std::size_t at = reception.Errors.find(said);
  ASSERT_NE(at, std::string::npos) << reception.Errors;
  const std::size_t stands = reception.Errors.find("the line start ", at);
  ASSERT_NE(stands, std::string::npos) << reception.Errors;
  const double reported = std::atof(reception.Errors.c_str() + stands + 15);
  const testing_support::Placement placed = testing_support::PlaceOnCard(reception.Grab, card);
  std::printf("said %.0f px, the grab's line start %+.1f px from the left edge\n%s", reported,
              -placed.OffsetSamples / 8.0, reception.Errors.c_str());
  EXPECT_NEAR(reported, -placed.OffsetSamples / 8.0, 2);
  EXPECT_GT(std::fabs(reported), 2) << "phased after all: choose a start it cannot phase from";
  EXPECT_EQ(Count(reception.Errors, ": phased by "), 0) << reception.Errors;
}

INSTANTIATE_TEST_SUITE_P(Starts, EndedEarlyTest, ::testing::Values("0.3262", "0.1699"),
                         [](const auto& info) { return "After" + std::to_string(info.index); });

TEST(OperatorTest, SwitchedOffTypesNothing) {
  const Reception reception = ReceiveRecording(
      Broadcast("--start-tone --phasing 60 --stop-tone", "0.2371"), "SKYRX_KEYS=end:Esc");
  EXPECT_EQ(reception.ReceiverStatus, 0);
  EXPECT_EQ(reception.Grabs, 0);
  EXPECT_EQ(Count(reception.Errors, "operator"), 0) << reception.Errors;
}

// Noise, a noisy chart with no tones and noise again, grabbed by the script at
// the end: with the operator on, the very grab it makes without.
TEST(OperatorTest, AChartWithoutTonesIsNeverClearedOrGrabbed) {
  const std::string make =
      "sox -R -n -r 11025 -b 16 burst.wav synth 4 whitenoise vol 0.7 && $FAXGEN -o chart.wav "
      "--snr 10 && sox burst.wav chart.wav burst.wav input.wav";
  const Reception attended = ReceiveRecording(make);
  const Reception unattended = ReceiveRecording(make, "SKYRX_OPERATOR=on");
  ASSERT_EQ(attended.SenderStatus, 0);
  EXPECT_EQ(attended.Grabs, 1);
  EXPECT_EQ(unattended.Grabs, 1);
  EXPECT_EQ(Count(unattended.Errors, "operator"), 0) << unattended.Errors;
  EXPECT_TRUE(attended.Grab == unattended.Grab);
}

TEST(OperatorTest, TheSameBroadcastGivesTheSameGrab) {
  const std::string make =
      Broadcast("--start-tone --phasing 60 --stop-tone --snr 10 --seed 5", "0.6113");
  const Reception first = ReceiveRecording(make, kUnattended);
  const Reception second = ReceiveRecording(make, kUnattended);
  ASSERT_EQ(first.Grabs, 1) << first.Errors;
  EXPECT_TRUE(first.Grab == second.Grab);
  EXPECT_EQ(first.Errors, second.Errors);
}

}  // namespace
