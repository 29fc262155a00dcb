// The full chart from broadcasts faxgen sends, fed straight in: every line at
// the broadcast's own resolution, its left edge at the sender's line start and
// its slant taken out, whatever the blocks it is fed in; a gap heard as
// silence; two charts side by side; a dial off tune followed, within bounds;
// a faded line leaning on its neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tests/fullchart/Broadcast.h"

namespace {

using namespace fullchart_test;

host::FullChartSettings Settings() {
  host::FullChartSettings settings;
  settings.SampleRate = kRate;
  return settings;
}

struct PhasedCase {
  const char* Name;
  int Index, Width, ToneHz;
  faxgen::PulseAt Pulse;
  int Ppm;
  double OperatorOff;       // samples: how far off the operator's line starts lie
  std::size_t Told = 1000;  // line starts the operator measured
};

class PhasedChartTest : public ::testing::TestWithParam<PhasedCase> {};

TEST_P(PhasedChartTest, EveryLineAtItsOwnResolutionFromTheChartsFirst) {
  const PhasedCase& c = GetParam();
  const faxgen::LevelPicture picture = ChartPicture(c.Width, 120);
  const Sent sent = Send(picture, 60, c.Ppm, c.ToneHz, c.Pulse);
  host::FullChart chart(Settings());
  Receive(chart, sent, 4972 * kRate / 10000, c.OperatorOff, c.Index, c.Told);
  chart.StopTone(At(sent.ChartStart + picture.height * sent.Line));
  const std::optional<host::FullPicture> full = chart.Chart();
  ASSERT_TRUE(full);
  EXPECT_EQ(full->Width, c.Width);
  EXPECT_EQ(full->Lines, picture.height);
  EXPECT_TRUE(full->Phased);
  EXPECT_TRUE(full->SlantMeasured);
  EXPECT_NEAR(full->SlantPpm, c.Ppm, 2);
  // Where the chart's first line began, to a tenth of a pixel.
  EXPECT_NEAR(static_cast<double>(full->Began - At(sent.ChartStart)), 0, 0.1 * 1e9 * 0.5 / c.Width);
  const Score score = Compare(*full, picture);
  EXPECT_GE(score.WithinOne, 0.99);
  EXPECT_GE(score.Exact, 0.95);
}

INSTANTIATE_TEST_SUITE_P(
    Broadcasts, PhasedChartTest,
    ::testing::Values(
        PhasedCase{"index576", host::kIndex576, 1809, 300, faxgen::PulseAt::kLeading, 0, 12},
        PhasedCase{"index288", host::kIndex288, 904, 675, faxgen::PulseAt::kLeading, 0, 12},
        PhasedCase{"slowSender", host::kIndex576, 1809, 300, faxgen::PulseAt::kLeading, -400, -30},
        PhasedCase{"fastSenderPulseCentred", host::kIndex576, 1809, 300, faxgen::PulseAt::kCentre,
                   250, 20},
        PhasedCase{"pulseTrailing", host::kIndex576, 1809, 300, faxgen::PulseAt::kTrailing, 0, -8},
        // Too few for the period: the pulses alone tell it.
        PhasedCase{"fewLineStartsTold", host::kIndex576, 1809, 300, faxgen::PulseAt::kLeading, 40,
                   10, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FullChartTest, TheBlocksItIsFedInChangeNothing) {
  const faxgen::LevelPicture picture = ChartPicture(1809, 30);
  const Sent sent = Send(picture, 20);
  host::FullChart whole(Settings()), pieces(Settings());
  Receive(whole, sent, 4972 * kRate / 10000, 0);
  Receive(pieces, sent, 331, 0);
  const auto a = whole.Chart(), b = pieces.Chart();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Lines, b->Lines);
  EXPECT_TRUE(a->Levels == b->Levels);
}

// A chart grabbed halfway is filed in two parts: the second keeps only the
// lines that began after the first grab, and together they are the chart once.
TEST(FullChartTest, ThePartAfterAGrabHoldsOnlyTheLinesSinceIt) {
  const faxgen::LevelPicture picture = ChartPicture(1809, 40);
  const Sent sent = Send(picture, 20);
  host::FullChart chart(Settings());
  Receive(chart, sent, 4972 * kRate / 10000, 0);
  const std::optional<host::FullPicture> whole = chart.Chart();
  ASSERT_TRUE(whole && whole->Lines >= 40);
  ASSERT_GT(whole->LineNanos, 0);
  for (const int grabbed_after : {0, 1, 17, whole->Lines}) {
    host::FullPicture part = *whole;
    // The grab falls a little into the line after the one it follows.
    host::KeepFrom(part, whole->Began + static_cast<pc::Nanos>((grabbed_after - 0.5) *
                                                                whole->LineNanos) + 1);
    const int kept = grabbed_after == 0 ? whole->Lines : whole->Lines - grabbed_after;
    SCOPED_TRACE(grabbed_after);
    EXPECT_EQ(part.Lines, kept);
    ASSERT_EQ(part.Levels.size(), static_cast<std::size_t>(kept) * whole->Width);
    EXPECT_TRUE(std::equal(part.Levels.begin(), part.Levels.end(),
                           whole->Levels.end() - static_cast<std::ptrdiff_t>(part.Levels.size())));
  }
  host::FullPicture before = *whole;
  host::KeepFrom(before, whole->Began - 1);
  EXPECT_EQ(before.Lines, whole->Lines);
}

// Two channels side by side, their blocks interleaved, each as it is alone.
TEST(FullChartTest, TwoRunSideBySide) {
  const faxgen::LevelPicture first = ChartPicture(1809, 20), second = ChartPicture(904, 24);
  const Sent a = Send(first, 20), b = Send(second, 20, 300, 675);
  host::FullChart alone(Settings()), one(Settings()), other(Settings());
  Receive(alone, a, 1000, 0);
  Reception to_one(one, a, 0), to_other(other, b, 0, host::kIndex288);
  for (bool more = true; more;) {
    more = to_one.Step(1000);
    more = to_other.Step(1000) || more;
  }
  const auto together = one.Chart(), apart = alone.Chart(), second_chart = other.Chart();
  ASSERT_TRUE(together && apart && second_chart);
  EXPECT_TRUE(together->Levels == apart->Levels);
  EXPECT_EQ(second_chart->Width, 904);
  EXPECT_NEAR(second_chart->SlantPpm, 300, 3);
  EXPECT_GE(Compare(*second_chart, second).WithinOne, 0.99);
}

// A stretch the channel never handed over is heard as silence: the lines
// after it stay where they were.
TEST(FullChartTest, AGapLeavesTheLinesAfterInPlace) {
  const faxgen::LevelPicture picture = ChartPicture(1809, 40);
  Sent sent = Send(picture, 20);
  const std::size_t gap_from = static_cast<std::size_t>(sent.ChartStart + 10.3 * sent.Line);
  const std::size_t gap = 1500;
  host::FullChart chart(Settings());
  chart.Feed(sent.Samples.data(), gap_from, At(0));
  chart.StartTone(At(sent.ToneEnd), host::kIndex576);
  for (double start : sent.LineStarts) chart.LineStart(At(start));
  chart.Feed(sent.Samples.data() + gap_from + gap, sent.Samples.size() - gap_from - gap,
             At(static_cast<double>(gap_from + gap)));
  const auto full = chart.Chart();
  ASSERT_TRUE(full);
  EXPECT_GE(full->Lines, picture.height);
  faxgen::LevelPicture after(1809, picture.height - 12), got_after(1809, picture.height - 12);
  host::FullPicture tail = *full;
  tail.Lines = picture.height - 12;
  tail.Levels.erase(tail.Levels.begin(), tail.Levels.begin() + 12 * 1809);
  for (int y = 0; y < after.height; ++y)
    for (int x = 0; x < 1809; ++x) after.Set(x, y, picture.At(x, y + 12));
  EXPECT_GE(Compare(tail, after).WithinOne, 0.99);
}

// Told nothing at all (no operator, no clear of the screen): the chart is
// every line from the first sample heard.
TEST(FullChartTest, AChartToldNothingIsKeptFromTheFirstSample) {
  const faxgen::LevelPicture picture = ChartPicture(1809, 150);
  faxgen::SignalOptions options;
  options.sample_rate = kRate;
  options.repeat = 1;
  faxgen::FaxSignal signal(picture, options);
  const std::vector<float> samples = faxgen::RenderAll(signal);
  host::FullChart chart(Settings());
  for (std::size_t at = 0; at < samples.size(); at += 4000)
    chart.Feed(samples.data() + at, std::min<std::size_t>(4000, samples.size() - at),
               At(static_cast<double>(at)));
  const auto full = chart.Chart();
  ASSERT_TRUE(full);
  // The last line's end is still in the filters when the samples end.
  EXPECT_GE(full->Lines, picture.height - 1);
  EXPECT_FALSE(full->Phased);
  EXPECT_GE(Compare(*full, picture).WithinOne, 0.97);
}

// A sender (or a dial) 90 Hz off: followed; 300 Hz off: followed no further
// than the bound (if at all); with the control off, the band as given.
TEST(FullChartTest, TheFrequencyControlFollowsWithinItsBound) {
  const faxgen::LevelPicture picture = ChartPicture(1809, 64);
  struct Row {
    int OffHz;
    bool Afc;
    double AfcHz, Within;
  };
  for (const Row& row : {Row{90, true, 90, 0.97}, Row{300, true, 100, 0}, Row{90, false, 0, 0}}) {
    faxgen::SignalOptions options;
    options.sample_rate = kRate;
    options.repeat = 1;
    options.lower_hz += row.OffHz;
    options.upper_hz += row.OffHz;
    faxgen::FaxSignal signal(picture, options);
    const std::vector<float> samples = faxgen::RenderAll(signal);
    host::FullChartSettings settings = Settings();
    settings.Afc = row.Afc;
    host::FullChart chart(settings);
    chart.Feed(samples.data(), samples.size(), At(0));
    chart.ChartBegins(At(0));
    const auto full = chart.Chart();
    ASSERT_TRUE(full) << row.OffHz;
    if (row.OffHz > 100)
      EXPECT_LE(std::fabs(full->AfcHz), 100) << row.OffHz;
    else
      EXPECT_NEAR(full->AfcHz, row.AfcHz, 6) << row.OffHz;
    const double within = Compare(*full, picture).WithinOne;
    if (row.Within > 0) {
      EXPECT_GE(within, row.Within) << row.OffHz;
    } else {
      EXPECT_LT(within, 0.9) << row.OffHz << " " << row.Afc;
    }
  }
}

// Two lines faded deep into the noise take their picture from the lines above
// and below, where the strong signal is (more than a median of the pixels
// about them can, which the faded lines outvote).
TEST(FullChartTest, AFadedLineLeansOnItsNeighbours) {
  faxgen::LevelPicture picture(1809, 40, 0);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) picture.Set(x, y, (x / 60) % 2 ? 15 : 0);
  faxgen::SignalOptions options;
  options.sample_rate = kRate;
  options.repeat = 1;
  faxgen::FaxSignal signal(picture, options);
  std::vector<float> samples = faxgen::RenderAll(signal);
  // Lines 20 and 21 fade 40 dB into noise 20 dB below the tone.
  std::uint64_t state = 7;
  const auto noise = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5) * 0.08 * std::sqrt(12.0);
  };
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const bool faded = n / kLineSamples == 20 || n / kLineSamples == 21;
    samples[n] = static_cast<float>(samples[n] * (faded ? 0.01 : 1) + noise());
  }
  host::FullChart chart(Settings());
  chart.Feed(samples.data(), samples.size(), At(0));
  chart.ChartBegins(At(0));
  const auto full = chart.Chart();
  ASSERT_TRUE(full);
  for (int line : {20, 21}) {
    long right = 0;
    for (int x = 0; x < 1809; ++x)
      right +=
          std::abs(std::lround(full->Levels[static_cast<std::size_t>(line) * 1809 + x] / 17.0) -
                   picture.At(x, line)) <= 1;
    EXPECT_GE(right, 1809 * 9 / 10) << line;
  }
}

}  // namespace
