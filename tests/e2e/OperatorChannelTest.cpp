// The operator's acts off the air: short broadcasts (the top of the test card
// after a start tone and phasing lines, then a stop tone) sent through GNU
// Radio's models of an HF channel (tests/hf/hf_channel.py: white noise, the
// two-path fading channels, drift, a carrier) and received unattended by the
// built skyrx on the fast clock. On each the screen is cleared once, the
// chart's line start lands within 2 px of the left edge with its first rows at
// the top, and the stop tone grabs it; a chart without tones and a band of
// noise through the same channels are never cleared or grabbed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/CardReception.h"
#include "tools/faxgen/testcard.h"

namespace {

using testing_support::Reception;

constexpr int kSamplesPerPixel = 8;
constexpr int kChartRows = 40;  // of the test card: 40 s of chart
constexpr const char* kStations = "--start-tone --phasing 60 --stop-tone";
constexpr const char* kFldigi =
    "--start-tone --plain-tones --pulse centre --phasing 20 --stop-tone";
constexpr const char* kNoTones = "";

struct ChannelCase {
  const char* Name;
  const char* Form;     // of faxgen; none: a chart without tones
  const char* Channel;  // hf_channel.py's options
  const char* Pad;      // seconds of silence before, so the sender's lines start anywhere
  // Phased within 2 px with the chart's first rows at the top; where a fade
  // lies on the phasing's last lines or its start, not yet: cleared and
  // grabbed, the line start only printed.
  bool Phased = true;
};

void PrintTo(const ChannelCase& c, std::ostream* out) {
  *out << c.Name << ": " << c.Form << " through " << c.Channel;
}

faxgen::LevelPicture ChartTop() {
  faxgen::LevelPicture card = faxgen::MakeTestCard();
  card.height = kChartRows;
  card.levels.resize(static_cast<std::size_t>(card.width) * kChartRows);
  return card;
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

bool ChannelModelsHere() {
  return std::system("/usr/bin/python3 -c 'from gnuradio import channels' 2>/dev/null") == 0;
}

class OffTheAirTest : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(OffTheAirTest, ClearedPhasedAndGrabbedOrLeftAlone) {
  if (!ChannelModelsHere()) {
    if (std::getenv("CI")) FAIL() << "CI installs GNU Radio";
    GTEST_SKIP() << "GNU Radio's channel models are not installed";
  }
  const ChannelCase c = GetParam();
  const bool toned = *c.Form != '\0';
  const faxgen::LevelPicture chart = ChartTop();
  const std::string make = "$FAXGEN -o sent.wav " + std::string(c.Form) +
                           " card.pgm && sox sent.wav padded.wav pad " + c.Pad +
                           " 1 && /usr/bin/python3 " + SKYRX_SOURCE_DIR +
                           "/tests/hf/hf_channel.py padded.wav input.wav --seed 1 " + c.Channel;
  const Reception reception =
      testing_support::ReceiveRecording(chart, make, "SKYRX_OPERATOR=on SKYRX_KEYS=end:Esc");
  ASSERT_EQ(reception.SenderStatus, 0);
  EXPECT_EQ(reception.ReceiverStatus, 0);
  if (!toned) {
    EXPECT_EQ(Count(reception.Errors, "operator at"), 0) << reception.Errors;
    EXPECT_EQ(reception.Grabs, 0) << reception.Errors;
    return;
  }
  const testing_support::Placement placed =
      reception.Grab.empty()
          ? testing_support::Placement{}
          : testing_support::PlaceOnCard(reception.Grab, chart, 4, kChartRows - 4);
  const double off = -static_cast<double>(placed.OffsetSamples) / kSamplesPerPixel;
  std::printf("%s: cleared %d, %s, line start %+.1f px, rows %+d, %.1f %% exact, grabbed %d\n%s",
              c.Name, Count(reception.Errors, "screen cleared"),
              Count(reception.Errors, ": phased by ") ? "phased" : "not phased", off,
              placed.RowShift, 100 * placed.Exact, reception.Grabs, reception.Errors.c_str());
  EXPECT_EQ(Count(reception.Errors, "screen cleared"), 1) << reception.Errors;
  EXPECT_EQ(Count(reception.Errors, "stop tone heard"), 1) << reception.Errors;
  ASSERT_EQ(reception.Grabs, 1) << reception.Errors;
  if (!c.Phased) return;
  EXPECT_EQ(Count(reception.Errors, ": phased by "), 1) << reception.Errors;
  EXPECT_LE(std::fabs(off), 2) << reception.Errors;
  EXPECT_EQ(placed.RowShift, 0) << reception.Errors;
}

// Each channel in the stations' form (alternating tones, 60 lines, the pulse's
// leading edge on the line start) and in fldigi's (plain tones, 20 lines, the
// pulse centred).
#define BOTH_FORMS(name, channel, pad)                                 \
  ChannelCase{name "Stations", kStations, channel, pad}, ChannelCase { \
    name "Fldigi", kFldigi, channel, pad                               \
  }
#define NOT_YET_PHASED(name, form, channel, pad) \
  ChannelCase {                                  \
    name, form, channel, pad, false              \
  }

INSTANTIATE_TEST_SUITE_P(
    Channels, OffTheAirTest,
    ::testing::Values(
        BOTH_FORMS("Noise20", "--channel awgn --snr 20", "0.1371"),
        BOTH_FORMS("Noise10", "--channel awgn --snr 10", "0.2613"),
        BOTH_FORMS("Noise5", "--channel awgn --snr 5", "0.3887"),
        BOTH_FORMS("Good20", "--channel good --snr 20", "0.0762"),
        BOTH_FORMS("Good10", "--channel good --snr 10", "0.4512"),
        ChannelCase{"Moderate20Stations", kStations, "--channel moderate --snr 20", "0.2012"},
        ChannelCase{"Moderate20Fldigi", kFldigi, "--channel moderate --snr 20", "0.2012"},
        BOTH_FORMS("Moderate10", "--channel moderate --snr 10", "0"),
        NOT_YET_PHASED("Poor20Stations", kStations, "--channel poor --snr 20", "0.3262"),
        ChannelCase{"Poor20Fldigi", kFldigi, "--channel poor --snr 20", "0.3262"},
        NOT_YET_PHASED("Poor10Stations", kStations, "--channel poor --snr 10", "0.1699"),
        NOT_YET_PHASED("Poor10Fldigi", kFldigi, "--channel poor --snr 10", "0.1699"),
        BOTH_FORMS("Carrier", "--channel awgn --snr 20 --carrier 1900:-10", "0.2371"),
        BOTH_FORMS("Drift", "--channel awgn --snr 20 --drift 3:6", "0.4113"),
        ChannelCase{"NoTonesPoor10", kNoTones, "--channel poor --snr 10", "0.1"},
        ChannelCase{"NoTonesNoise5", kNoTones, "--channel awgn --snr 5", "0.1"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A band of noise alone, as the radio passes it between broadcasts.
TEST(OffTheAirTest, NoiseAloneIsNeverClearedOrGrabbed) {
  const Reception reception = testing_support::ReceiveRecording(
      "sox -R -n -r 11025 -b 16 input.wav synth 90 whitenoise sinc 300-3300 vol 0.5",
      "SKYRX_OPERATOR=on SKYRX_KEYS=end:Esc");
  ASSERT_EQ(reception.SenderStatus, 0);
  EXPECT_EQ(Count(reception.Errors, "operator at"), 0) << reception.Errors;
  EXPECT_EQ(reception.Grabs, 0) << reception.Errors;
}

}  // namespace
