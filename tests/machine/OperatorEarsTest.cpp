// What the operator hears with: the place of the tone in the band, the start
// and stop tones, the phasing pulse in a line, and the grid of the sender's
// line starts. Signals are made here as the card would hear them: 8-bit
// samples at 10000 a second of a tone with continuous phase, with white noise
// over the whole band where asked.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "platform/host/card/BandFilters.h"
#include "platform/host/operator/BandDiscriminator.h"
#include "platform/host/operator/PhasingPulse.h"
#include "platform/host/operator/StartStopTones.h"

namespace {

constexpr double kRate = 10000;
constexpr double kLine = 5000;  // the sender's line, 0.5 s
const host::FaxBand kBand{1500, 2300};

using Frequency = std::function<double(long)>;

std::vector<std::uint8_t> Card(long count, const Frequency& hz, std::optional<double> snr_db = {},
                               unsigned seed = 1) {
  constexpr double kAmplitude = 90;
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(
      0, snr_db ? kAmplitude / std::sqrt(2.0) * std::pow(10, -*snr_db / 20) : 0);
  std::vector<std::uint8_t> samples;
  double phase = 0;
  for (long n = 0; n < count; ++n) {
    const double x =
        128 + kAmplitude * std::sin(2 * std::numbers::pi * phase) + (snr_db ? noise(random) : 0);
    samples.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(x), 0L, 255L)));
    phase += hz(n) / kRate;
    phase -= std::floor(phase);
  }
  return samples;
}

// The same with the card's fax-band filter engaged, as it is while noise
// shows above the band (about the bounds, 200 Hz wider): a tone below the
// band loses 20 to 36 dB, the noise in the band stays. The gain brings the
// peaks near full scale again.
std::vector<std::uint8_t> FilteredCard(long count, const Frequency& hz, double snr_db,
                                       unsigned seed = 1) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, std::pow(10, -snr_db / 20) / std::sqrt(2.0));
  host::BandPassFilter filter =
      *host::ButterworthBandPass(kRate, kBand.Lower - 200, kBand.Upper + 200);
  std::vector<double> filtered;
  double phase = 0, peak = 0;
  for (long n = 0; n < count; ++n) {
    filtered.push_back(filter.Filter(std::sin(2 * std::numbers::pi * phase) + noise(random)));
    peak = std::max(peak, std::fabs(filtered.back()));
    phase += hz(n) / kRate;
    phase -= std::floor(phase);
  }
  std::vector<std::uint8_t> samples;
  for (double x : filtered)
    samples.push_back(
        static_cast<std::uint8_t>(std::clamp(std::lround(128 + 90 * x / peak), 0L, 255L)));
  return samples;
}

std::vector<float> Places(const std::vector<std::uint8_t>& samples, long from = 0,
                          long count = -1) {
  host::BandDiscriminator discriminator(kRate, kBand);
  std::vector<float> places;
  const long end = count < 0 ? static_cast<long>(samples.size()) : from + count;
  for (long n = from; n < end; ++n) places.push_back(discriminator.Take(samples[n]));
  return places;
}

Frequency Steady(double hz) {
  return [hz](long) { return hz; };
}

// A plain tone at hz from `from` s until `until` s; the band's middle before and after.
Frequency Plain(double hz, double from, double until) {
  return [=](long n) { return n < from * kRate || n >= until * kRate ? 1900.0 : hz; };
}

// Black and white alternating at hz from `from` s until `until` s; the band's
// middle before and after. Through a fade the swing shrinks to `swing` of the band.
Frequency Alternating(int hz, double from = 0, double until = 1e9, double swing = 1) {
  return [hz, from, until, swing](long n) {
    if (n < from * kRate || n >= until * kRate) return 1900.0;
    const long since = n - std::lround(from * kRate);
    const double half = swing * (kBand.Upper - kBand.Lower) / 2;
    return (2 * since * hz / static_cast<long>(kRate)) % 2 ? 1900.0 + half : 1900.0 - half;
  };
}

// Phasing lines: background at one bound, a pulse of the other over a
// twentieth of each line, the lines starting at `start` (mod kLine).
Frequency Phasing(double start, bool black_pulse) {
  return [start, black_pulse](long n) {
    const double within = std::fmod(n - start + 100 * kLine, kLine);
    const bool pulse = within < kLine / 20;
    return pulse == black_pulse ? 2250.0 : 1500.0;
  };
}

TEST(BandDiscriminatorTest, PlacesTonesInTheBandAndShowsAStepAfterItsDelay) {
  for (const double hz : {1500.0, 1700.0, 1900.0, 2300.0}) {
    const std::vector<float> places = Places(Card(2000, Steady(hz)));
    for (long n = 200; n < 2000; n += 97)
      EXPECT_NEAR(places[n], (hz - 1900) / 400, 0.02) << hz << " Hz, sample " << n;
    EXPECT_TRUE(std::isnan(places[host::BandDiscriminator::kSettlingSamples - 1]));
  }
  // A step from the lower bound to the upper at sample 1000 crosses the
  // middle Delay() samples later.
  const std::vector<float> places =
      Places(Card(2000, [](long n) { return n < 1000 ? 1500 : 2300; }));
  const host::BandDiscriminator discriminator(kRate, kBand);
  long k = 1000;
  while (places[k] < 0) ++k;
  const double crossing = (k - 1) + (0 - places[k - 1]) / (places[k] - places[k - 1]);
  EXPECT_NEAR(crossing, 1000 + discriminator.Delay(), 1.0);
  EXPECT_GT(discriminator.Delay(), 1);
  EXPECT_LT(discriminator.Delay(), 8);
}

struct ToneCase {
  const char* Name;
  Frequency Hz;
  double Seconds;
  std::optional<double> Snr;
  int Heard;                       // 0: none
  double HeldAt = 0, EndedAt = 0;  // seconds
  bool Plain = false;              // heard as a plain tone
  bool Filtered = false;           // through the card's fax-band filter
};

void PrintTo(const ToneCase& c, std::ostream* out) {
  *out << c.Name;
}

class StartStopTonesTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(StartStopTonesTest, HearsATone3SecondsLongAndNothingElse) {
  const ToneCase& c = GetParam();
  const long count = std::lround(c.Seconds * kRate);
  const std::vector<std::uint8_t> samples =
      c.Filtered ? FilteredCard(count, c.Hz, c.Snr.value_or(40)) : Card(count, c.Hz, c.Snr);
  const std::vector<float> places = Places(samples);
  host::StartStopTones tones(kRate);
  std::vector<host::StartStopTones::Event> events;
  std::vector<long> when;
  for (std::size_t n = 0; n < places.size(); ++n)
    if (auto event = tones.Take(n, samples[n], places[n]))
      events.push_back(*event), when.push_back(n);
  if (!c.Heard) {
    EXPECT_TRUE(events.empty()) << events.front().Hz << " Hz at " << when.front() / kRate << " s";
    return;
  }
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].What, host::StartStopTones::Event::kHeld);
  EXPECT_EQ(events[0].Hz, c.Heard);
  EXPECT_EQ(events[0].Plain, c.Plain);
  EXPECT_NEAR(when[0] / kRate, c.HeldAt, 0.06);
  EXPECT_EQ(events[1].What, host::StartStopTones::Event::kEnded);
  EXPECT_NEAR(events[1].Last / kRate, c.EndedAt, 0.06);
  // Where it began to within less than a window, a weak tone's too.
  EXPECT_NEAR(events[1].Began / kRate, c.HeldAt - 3, 0.03);
}

// A chart's line: a grey level every eight samples, at random.
Frequency ChartLike() {
  auto levels = std::make_shared<std::vector<int>>();
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) levels->push_back(static_cast<int>(random() % 16));
  return [levels](long n) { return 1500 + 50.0 * (*levels)[(n / 8) % levels->size()]; };
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StartStopTonesTest,
    ::testing::Values(
        ToneCase{"Start300", Alternating(300, 0.5, 5.5), 7.0, {}, 300, 3.5, 5.5},
        ToneCase{"Start300At10dB", Alternating(300, 0.5, 5.5), 7.0, 10.0, 300, 3.5, 5.5},
        ToneCase{"Start675At10dB", Alternating(675, 0.5, 5.5), 7.0, 10.0, 675, 3.5, 5.5},
        ToneCase{"Stop450At10dB", Alternating(450, 0.5, 5.5), 7.0, 10.0, 450, 3.5, 5.5},
        ToneCase{"Start300At3dB", Alternating(300, 0.5, 5.5), 7.0, 3.0, 300, 3.5, 5.5},
        // A fade shrinks the swing below what one window tells from noise.
        ToneCase{"Stop450SwingShrunkAt10dB", Alternating(450, 0.5, 5.5, 0.35), 7.0, 10.0, 450,
                 3.5, 5.5},
        ToneCase{"TooShort", Alternating(300, 0.5, 3.3), 7.0, {}, 0},
        // 3 s, starting anywhere in a window.
        ToneCase{"Start300For3Seconds", Alternating(300, 0.52, 3.52), 7.0, 10.0, 300, 3.5, 3.5},
        ToneCase{"Plain300", Plain(300, 0.5, 5.5), 7.0, {}, 300, 3.5, 5.5, true},
        ToneCase{"Plain675At10dB", Plain(675, 0.5, 5.5), 7.0, 10.0, 675, 3.5, 5.5, true},
        ToneCase{"Plain450At10dB", Plain(450, 0.5, 5.5), 7.0, 10.0, 450, 3.5, 5.5, true},
        ToneCase{"Plain300For3Seconds", Plain(300, 0.52, 3.52), 7.0, {}, 300, 3.5, 3.5, true},
        ToneCase{"PlainTooShort", Plain(300, 0.5, 3.3), 7.0, {}, 0},
        // A sender tuned 10 Hz off moves the tone with it.
        ToneCase{"Plain300Tuned10HzHighFilteredAt10dB", Plain(310, 0.5, 5.5), 7.0, 10.0, 300, 3.5,
                 5.5, true, true},
        // The filter takes 36 dB off at 300 Hz, 28 dB at 450, and leaves the noise in the band.
        ToneCase{"Plain300FilteredAt10dB", Plain(300, 0.5, 5.5), 7.0, 10.0, 300, 3.5, 5.5, true,
                 true},
        ToneCase{"Plain450FilteredAt10dB", Plain(450, 0.5, 5.5), 7.0, 10.0, 450, 3.5, 5.5, true,
                 true},
        ToneCase{"Plain300FilteredAt3dB", Plain(300, 0.5, 5.5), 7.0, 3.0, 300, 3.5, 5.5, true,
                 true},
        ToneCase{"Plain300For3SecondsFiltered", Plain(300, 0.52, 3.52), 7.0, 10.0, 300, 3.5, 3.5,
                 true, true},
        ToneCase{"NoiseFiltered", Steady(1900), 10.0, -20.0, 0, 0, 0, false, true},
        ToneCase{"PhasingFilteredAt10dB", Phasing(1234, true), 10.0, 10.0, 0, 0, 0, false, true},
        ToneCase{"ChartFilteredAt10dB", ChartLike(), 10.0, 10.0, 0, 0, 0, false, true},
        ToneCase{"Steady1900", Steady(1900), 10.0, {}, 0},
        ToneCase{"NoiseOnly", Steady(1900), 10.0, -20.0, 0},
        ToneCase{"ChartAt10dB", ChartLike(), 10.0, 10.0, 0},
        ToneCase{"Phasing", Phasing(1234, true), 10.0, 10.0, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// A lapse shorter than the tone's does not end it: a burst of noise, a fade
// of a second (noise in the band, nothing steady), a window of the 675 Hz
// tone misjudged in a fade.
TEST(StartStopTonesTest, BridgesABurstOfNoiseAndAFade) {
  struct Lapse {
    const char* Name;
    std::vector<std::uint8_t> Samples;
  };
  for (const Lapse& lapse : {Lapse{"a burst", Card(2000, Steady(1900), -20.0)},
                             Lapse{"a fade of a second", Card(10000, Steady(1900), -20.0)},
                             Lapse{"a window of another tone", Card(500, Alternating(675))}}) {
    SCOPED_TRACE(lapse.Name);
    // 5 s of the tone with the lapse at 2.5 s: neither side alone lasts 3 s.
    std::vector<std::uint8_t> samples = Card(50000, Alternating(300));
    std::copy(lapse.Samples.begin(), lapse.Samples.end(), samples.begin() + 25000);
    const std::vector<float> places = Places(samples);
    host::StartStopTones tones(kRate);
    int held = 0, ended = 0;
    for (std::size_t n = 0; n < places.size(); ++n)
      if (auto event = tones.Take(n, samples[n], places[n]))
        (event->What == host::StartStopTones::Event::kHeld ? held : ended)++;
    EXPECT_EQ(held, 1);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(tones.Heard(), 300);
  }
}

// A window heard for less than half its length is not judged, so a tone the
// card heard only in scraps is not held however clean the scraps are.
TEST(StartStopTonesTest, JudgesOnlyWindowsHeardForHalfTheirLength) {
  const std::vector<std::uint8_t> samples = Card(70000, Alternating(300, 0.5, 5.5));
  const std::vector<float> places = Places(samples);
  for (const auto& [heard, held] : {std::pair{0.4, false}, std::pair{0.6, true}}) {
    SCOPED_TRACE(heard);
    host::StartStopTones tones(kRate);
    int held_events = 0;
    const auto window = static_cast<std::size_t>(host::StartStopTones::kWindowSeconds * kRate);
    for (std::size_t n = 0; n < places.size(); ++n) {
      const bool in_scrap = static_cast<double>(n % window) < heard * static_cast<double>(window);
      const float place = in_scrap ? places[n] : std::numeric_limits<float>::quiet_NaN();
      if (auto event = tones.Take(n, samples[n], place))
        held_events += event->What == host::StartStopTones::Event::kHeld;
    }
    EXPECT_EQ(held_events, held ? 1 : 0);
  }
}

struct PulseCase {
  double Start;  // the sender's line start, in samples from the block's
  bool BlackPulse;
  std::optional<double> Snr;
};

void PrintTo(const PulseCase& c, std::ostream* out) {
  *out << "line start " << c.Start << (c.BlackPulse ? ", black pulse" : ", white pulse")
       << (c.Snr ? ", noisy" : "");
}

class PhasingLineTest : public ::testing::TestWithParam<PulseCase> {};

// One block of 4972 samples, heard after a gap: the pulse's edges wherever
// they fall, the part of the line past the block unheard.
TEST_P(PhasingLineTest, FindsThePulsesEdges) {
  const PulseCase& c = GetParam();
  constexpr long kBlockStart = 20000;
  const std::vector<std::uint8_t> samples =
      Card(kBlockStart + 4972, Phasing(kBlockStart + c.Start, c.BlackPulse), c.Snr);
  const std::vector<float> places = Places(samples, kBlockStart, 4972);
  const host::PhasingReading reading = host::ReadPhasingLine(places, kLine);
  ASSERT_TRUE(reading.Phasing);
  EXPECT_EQ(reading.Polarity, c.BlackPulse ? 1 : -1);
  const double delay = host::BandDiscriminator(kRate, kBand).Delay();
  // The tone switches on the first sample at or after the line start.
  const double leading = std::fmod(std::ceil(c.Start) + kLine, kLine) + delay;
  const double trailing = std::fmod(std::ceil(c.Start + kLine / 20) + kLine, kLine) + delay;
  // Edges where the block has samples (past its settling) are found, and only those.
  auto heard = [](double at) { return at > 14 && at < 4970; };
  EXPECT_EQ(std::isnan(reading.Leading), !heard(leading));
  EXPECT_EQ(std::isnan(reading.Trailing), !heard(trailing));
  const double tolerance = c.Snr ? 2.0 : 1.0;
  if (heard(leading)) {
    EXPECT_NEAR(reading.Leading, leading, tolerance);
  }
  if (heard(trailing)) {
    EXPECT_NEAR(reading.Trailing, trailing, tolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pulses, PhasingLineTest,
    ::testing::Values(PulseCase{812.3, true, {}}, PulseCase{812.3, false, {}},
                      PulseCase{3001.7, true, 10.0}, PulseCase{3001.7, false, 10.0},
                      PulseCase{0, true, {}},         // the edge on the block's start
                      PulseCase{-120.5, true, 10.0},  // the pulse across the block's start
                      PulseCase{4850, false, {}},     // across the block's end
                      PulseCase{4985, true, 10.0}));  // the edge where nothing is heard

TEST(PhasingLineTest, ChartsAndPlainLinesAreNotPhasing) {
  const Frequency lines[] = {
      Steady(1500), Steady(1900), ChartLike(),
      // Two pulses in a line, as a chart's dark bars.
      [](long n) { return (n % 5000 < 250 || (n % 5000 > 2000 && n % 5000 < 2250)) ? 2250 : 1500; },
      // Half the line dark.
      [](long n) { return n % 5000 < 2500 ? 2250.0 : 1500.0; }};
  for (const Frequency& hz : lines) {
    const std::vector<std::uint8_t> samples = Card(4972, hz, 10.0);
    EXPECT_FALSE(host::ReadPhasingLine(Places(samples), kLine).Phasing);
  }
}

struct BeginningCase {
  const char* Name;
  Frequency Tone;             // until the phasing begins
  double PulseFrom, PulseTo;  // the pulse about the line start, as shares of the line
  std::optional<double> Snr = {};
};

void PrintTo(const BeginningCase& c, std::ostream* out) {
  *out << c.Name;
}

class PhasingStartTest : public ::testing::TestWithParam<BeginningCase> {};

// Phasing lines begin at sample 10003, right after the start tone, with the
// pulse opening each line, split about its start, or closing it: that is
// where the first steady stretch in the band begins, within a half-period of
// the alternation (17 samples), after the discriminator's delay.
TEST_P(PhasingStartTest, FindsWhereThePhasingLinesBegin) {
  const BeginningCase& c = GetParam();
  constexpr long kBegins = 10003;
  const Frequency hz = [&c](long n) {
    if (n < kBegins) return c.Tone(n);
    const double within = std::fmod(static_cast<double>(n - kBegins), kLine) / kLine;
    const bool pulse = (within >= c.PulseFrom && within < c.PulseTo) || within >= 1 + c.PulseFrom;
    return pulse ? 2250.0 : 1500.0;
  };
  const std::vector<float> places = Places(Card(30000, hz, c.Snr));
  const std::optional<long> found = host::FindPhasingStart(places, kBegins - 600, kBegins + 600);
  ASSERT_TRUE(found.has_value());
  const double delay = host::BandDiscriminator(kRate, kBand).Delay();
  EXPECT_NEAR(static_cast<double>(*found), kBegins + delay, 20);
}

INSTANTIATE_TEST_SUITE_P(
    Senders, PhasingStartTest,
    ::testing::Values(BeginningCase{"AlternationThenLeading", Alternating(300), 0, 0.05},
                      BeginningCase{"AlternationThenCentred", Alternating(300), -0.025, 0.025},
                      BeginningCase{"AlternationThenTrailing", Alternating(300), 0.95, 1},
                      BeginningCase{"Alternation675ThenLeadingAt10dB", Alternating(675), 0, 0.05,
                                    10.0},
                      BeginningCase{"PlainThenCentred", Steady(300), -0.025, 0.025},
                      BeginningCase{"PlainThenCentredAt10dB", Steady(300), -0.025, 0.025, 10.0},
                      BeginningCase{"PlainThenTrailingAt10dB", Steady(450), 0.95, 1, 10.0}),
    [](const auto& info) { return std::string(info.param.Name); });

// Nothing steady in the band after the tone: no beginning.
TEST(PhasingStartTest, NoneInNoise) {
  const Frequency tone = Alternating(300, 0, 1.0003);
  std::vector<std::uint8_t> samples = Card(20000, tone);
  const std::vector<std::uint8_t> noise = Card(10000, Steady(1900), -20.0);
  std::copy(noise.begin(), noise.end(), samples.begin() + 10003);
  EXPECT_FALSE(host::FindPhasingStart(Places(samples), 10003 - 600, 10003 + 600).has_value());
}

// A search whose end lies past the places held stops where they end (under
// the sanitizers, no sample past the end is read): a steady stretch at the
// end is found, one too short for a stretch is not, nor the alternation alone.
TEST(PhasingStartTest, StopsWhereThePlacesEnd) {
  for (const auto& [steady, found] :
       {std::pair{60L, true}, std::pair{47L, false}, std::pair{0L, false}}) {
    SCOPED_TRACE(steady);
    std::vector<float> places(1000);
    for (std::size_t k = 0; k < places.size(); ++k)
      places[k] = k % 34 < 17 ? 1.0f : -1.0f;  // the 300 Hz alternation
    std::fill(places.end() - steady, places.end(), 0.8f);
    const auto size = static_cast<long>(places.size());
    const std::optional<long> start = host::FindPhasingStart(places, size - 200, size + 600);
    EXPECT_EQ(start.has_value(), found);
    if (start) {
      EXPECT_NEAR(static_cast<double>(*start), static_cast<double>(size - steady), 4);
    }
  }
}

TEST(SenderLineGridTest, FitsTheSendersLinesAndLeavesStraysOut) {
  const double period = kLine * (1 + 80e-6);  // a sender 80 ppm slow
  host::SenderLineGrid grid(kLine);
  std::mt19937 random(3);
  std::uniform_real_distribution<double> jitter(-0.7, 0.7);
  for (int j = 0; j < 30; ++j) {
    const double stray = j == 7 ? 40 : j == 19 ? -9 : 0;
    grid.Add(123456.0 + j * period + jitter(random) + stray);
    if (j + 1 < static_cast<int>(host::SenderLineGrid::kLinesNeeded)) {
      EXPECT_FALSE(grid.Ready()) << j + 1 << " lines";
    }
    if (j == 6) {
      // Too few lines to tell the period by: the nominal one.
      ASSERT_TRUE(grid.Ready());
      EXPECT_EQ(grid.Period(), kLine);
    }
  }
  ASSERT_TRUE(grid.Ready());
  EXPECT_NEAR(grid.Period(), period, 0.05);
  EXPECT_LT(grid.Spread(), 0.6);
  const double ahead = 123456.0 + 45 * period;
  EXPECT_NEAR(grid.NextStartFrom(ahead - 10), ahead, 1.5);
  EXPECT_EQ(grid.LineNumber(ahead) - grid.LineNumber(123456.0 + 5 * period), 40);
}

}  // namespace
