// The tone faxgen synthesises, measured from its zero crossings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "tests/faxgen/measure.h"
#include "tools/faxgen/levels.h"
#include "tools/faxgen/signal.h"
#include "tools/faxgen/testcard.h"

namespace faxgen {
namespace {

using faxgen_test::BandChanges;
using faxgen_test::FrequencyBetween;

// One row per level, each row a single line.
LevelPicture AllLevelsPicture() {
  LevelPicture picture(8, kLevelCount);
  for (int level = 0; level < kLevelCount; ++level)
    for (int x = 0; x < picture.width; ++x) picture.Set(x, level, level);
  return picture;
}

struct BandCase {
  int lower_hz;
  int upper_hz;
  int sample_rate;
  bool broadcast = false;  // black at the lower tone
};

void PrintTo(const BandCase& c, std::ostream* os) {
  *os << c.lower_hz << "-" << c.upper_hz << " Hz at " << c.sample_rate
      << (c.broadcast ? ", broadcast" : "");
}

class LevelTones : public testing::TestWithParam<BandCase> {};

// Each level is sent at lower + L/16 x span, which the receiver's rounding maps back to L;
// in the stations' polarity level L goes at the tone of 15 - L.
TEST_P(LevelTones, EachLevelIsSentInTheMiddleOfItsBand) {
  SignalOptions options;
  options.lower_hz = GetParam().lower_hz;
  options.upper_hz = GetParam().upper_hz;
  options.sample_rate = GetParam().sample_rate;
  options.broadcast = GetParam().broadcast;
  options.repeat = 1;
  FaxSignal signal(AllLevelsPicture(), options);
  const std::vector<float> x = RenderAll(signal);
  const double span = options.upper_hz - options.lower_hz;
  for (int level = 0; level < kLevelCount; ++level) {
    // Keep 10 ms away from the line's ends.
    const double f =
        FrequencyBetween(x, level * 0.5 + 0.01, level * 0.5 + 0.49, options.sample_rate);
    const int sent = options.broadcast ? kLevelCount - 1 - level : level;
    EXPECT_NEAR(f, options.lower_hz + sent * span / 16.0, 0.5) << "level " << level;
    EXPECT_EQ(std::lround((f - options.lower_hz) * 16.0 / span), sent) << "level " << level;
  }
}

INSTANTIATE_TEST_SUITE_P(Bands, LevelTones,
                         testing::Values(BandCase{1500, 2300, 11025}, BandCase{1500, 2300, 8000},
                                         BandCase{1200, 2400, 48000}, BandCase{300, 3000, 7000},
                                         // a sender tuned 30 Hz high: every level moves by 30 Hz
                                         BandCase{1530, 2330, 11025},
                                         BandCase{1500, 2300, 11025, true}));

TEST(LevelMapping, PictureBytesRoundToTheNearestLevel) {
  for (int g = 0; g <= 255; ++g)
    EXPECT_EQ(LevelFromGrey(g, 255), std::lround((255 - g) * 15.0 / 255.0)) << "byte " << g;
  EXPECT_EQ(LevelFromGrey(15, 15), 0);
  EXPECT_EQ(LevelFromGrey(0, 15), 15);
  EXPECT_EQ(LevelFromGrey(1, 1), 0);
  EXPECT_EQ(LevelFromGrey(0, 1), 15);
}

// With one oscillator no sample may step further than the fastest tone allows, at level
// changes and line starts included; a restarted or recomputed phase breaks this at once.
TEST(Tone, PhaseIsContinuousThroughTonesPhasingAndPicture) {
  for (int rate : {8000, 11025}) {
    SignalOptions options;
    options.sample_rate = rate;
    options.start_tone = true;
    options.phasing_lines = 4;
    options.stop_tone = true;
    options.repeat = 1;
    FaxSignal signal(MakeTestCard(), options);
    const std::vector<float> x = RenderAll(signal);
    const double top_hz = options.upper_hz;  // the tones alternate up to the upper bound
    const double max_step = 2.0 * signal.amplitude() * std::sin(std::numbers::pi * top_hz / rate);
    double worst_step = 0.0, peak = 0.0;
    for (std::size_t n = 1; n < x.size(); ++n) {
      worst_step = std::max(worst_step, std::fabs(double{x[n]} - x[n - 1]));
      peak = std::max(peak, std::fabs(double{x[n]}));
    }
    EXPECT_LE(worst_step, max_step + 1e-6) << rate << " Hz";
    EXPECT_LE(peak, signal.amplitude() + 1e-6) << rate << " Hz";
    EXPECT_NEAR(x[0], 0.0f, 1e-6);
  }
}

struct TimingCase {
  int lines_per_minute;
  int sample_rate;
  int ppm = 0;  // a sender whose line clock is off
};

void PrintTo(const TimingCase& c, std::ostream* os) {
  *os << c.lines_per_minute << " lpm at " << c.sample_rate << ", " << c.ppm << " ppm";
}

class LineTiming : public testing::TestWithParam<TimingCase> {};

// Rows white on the left half and black on the right: the tone must change at every half
// line, on the exact line clock, without drifting over 80 lines. A line off by N ppm lasts
// (1 + N / 1e6) times as long, and the error adds up line after line instead of being rounded
// away per line.
TEST_P(LineTiming, WidthSpansTheLineAndLinesDoNotDrift) {
  const auto [lpm, rate, ppm] = GetParam();
  LevelPicture picture(640, 80);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 320; x < picture.width; ++x) picture.Set(x, y, 15);
  SignalOptions options;
  options.lines_per_minute = lpm;
  options.sample_rate = rate;
  options.line_ppm = ppm;
  options.repeat = 1;
  FaxSignal signal(picture, options);
  const std::vector<float> x = RenderAll(signal);

  const double line_samples = 60.0 * rate / lpm * (1.0 + ppm / 1e6);
  EXPECT_NEAR(static_cast<double>(x.size()), picture.height * line_samples, 1.0);
  EXPECT_EQ(signal.lines(), picture.height);

  const std::vector<double> changes = BandChanges(x, rate, 1900.0);
  ASSERT_EQ(changes.size(), static_cast<std::size_t>(2 * picture.height - 1));
  // A change is seen at the first crossing after it: within one half-period of the low tone.
  const double tolerance = rate / (2.0 * 1500.0) + 1.0;
  for (std::size_t k = 0; k < changes.size(); ++k)
    EXPECT_NEAR(changes[k], (k + 1) * line_samples / 2.0, tolerance) << "change " << k;
}

INSTANTIATE_TEST_SUITE_P(Rates, LineTiming,
                         testing::Values(TimingCase{120, 11025}, TimingCase{60, 11025},
                                         TimingCase{90, 11025}, TimingCase{240, 11025},
                                         TimingCase{120, 44100}, TimingCase{240, 22050},
                                         TimingCase{120, 11025, 100}, TimingCase{120, 11025, -300},
                                         TimingCase{120, 8000, 5000}, TimingCase{60, 11025, -10000},
                                         TimingCase{240, 48000, 10000}));

// Phasing lines keep the same clock as the picture's.
TEST(LineTiming, PhasingLinesAreOffByAsMuch) {
  SignalOptions options;
  options.line_ppm = -5000;
  options.phasing_lines = 6;
  options.repeat = 1;
  FaxSignal signal(LevelPicture(640, 2, 0), options);
  const std::vector<float> x = RenderAll(signal);
  const double line_samples = 0.5 * options.sample_rate * (1.0 - 5000 / 1e6);
  // Each phasing line starts with its black pulse: after the first one's end, a change up at
  // every line start and one down after it.
  const std::vector<double> changes = BandChanges(x, options.sample_rate, 1900.0);
  ASSERT_EQ(changes.size(), 11u);
  for (int line = 1; line < 6; ++line)
    EXPECT_NEAR(changes[2 * line - 1], line * line_samples, options.sample_rate / 3000.0 + 1.0)
        << "line " << line;
}

TEST(LineTiming, EachRowIsSentRepeatTimes) {
  const int row_levels[] = {3, 12, 7};
  LevelPicture picture(16, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 16; ++x) picture.Set(x, y, row_levels[y]);
  for (int repeat : {1, 2, 3}) {
    SignalOptions options;
    options.repeat = repeat;
    FaxSignal signal(picture, options);
    const std::vector<float> x = RenderAll(signal);
    ASSERT_EQ(signal.lines(), 3 * repeat);
    // Half a second of 11025 Hz is 5512.5 samples; the last line ends on the next sample.
    ASSERT_EQ(x.size(), static_cast<std::size_t>((3 * repeat * 11025 + 1) / 2));
    for (int line = 0; line < 3 * repeat; ++line) {
      const double f = FrequencyBetween(x, line * 0.5 + 0.01, line * 0.5 + 0.49, 11025);
      EXPECT_NEAR(f, LevelFrequency(row_levels[line / repeat], 1500, 2300), 0.5)
          << "repeat " << repeat << " line " << line;
    }
  }
}

// The tone switching between the bands below and above the band's middle within [from, to) s:
// how many black-and-white periods a second, and the typical half-cycle of either band (a median,
// since half-cycles that straddle a switch fall in between).
struct Alternation {
  double Hz = 0, LowHz = 0, HighHz = 0;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

Alternation MeasureAlternation(const std::vector<float>& x, double from, double to, double rate,
                               double middle_hz) {
  std::vector<double> changes;
  for (double change : BandChanges(x, rate, middle_hz))
    if (change >= from * rate && change < to * rate) changes.push_back(change);
  Alternation result;
  if (changes.size() < 3) return result;
  result.Hz = (changes.size() - 1) / (2.0 * (changes.back() - changes.front()) / rate);
  const std::vector<double> crossings = faxgen_test::ZeroCrossings(
      x, static_cast<std::size_t>(from * rate), static_cast<std::size_t>(to * rate));
  std::vector<double> low, high;
  for (std::size_t k = 1; k < crossings.size(); ++k) {
    const double f = rate / (2.0 * (crossings[k] - crossings[k - 1]));
    (f < middle_hz ? low : high).push_back(f);
  }
  result.LowHz = Median(low);
  result.HighHz = Median(high);
  return result;
}

struct ToneCase {
  int start_hz;
  int sample_rate;
};

void PrintTo(const ToneCase& c, std::ostream* os) {
  *os << c.start_hz << " Hz start tone at " << c.sample_rate;
}

class StartAndStopTones : public testing::TestWithParam<ToneCase> {};

// Start and stop tones are black and white alternating at their rate, between the two bounds,
// around phasing lines (a black pulse over the first twentieth of each line) and the picture.
TEST_P(StartAndStopTones, AlternateBetweenTheBoundsAroundPhasingAndPicture) {
  SignalOptions options;
  options.start_tone = true;
  options.start_tone_hz = GetParam().start_hz;
  options.sample_rate = GetParam().sample_rate;
  options.phasing_lines = 20;
  options.stop_tone = true;
  options.repeat = 1;
  FaxSignal signal(LevelPicture(640, 2, 8), options);
  const std::vector<float> x = RenderAll(signal);
  const double rate = options.sample_rate;
  const double picture_start = 5.0 + 20 * 0.5;
  const double stop_start = picture_start + 2 * 0.5;
  EXPECT_EQ(x.size(), static_cast<std::size_t>((stop_start + 5.0) * rate));
  EXPECT_EQ(signal.lines(), 22);

  const Alternation start = MeasureAlternation(x, 0.0, 5.0, rate, 1900.0);
  EXPECT_NEAR(start.Hz, GetParam().start_hz, 0.2);
  const Alternation stop = MeasureAlternation(x, stop_start, stop_start + 5.0, rate, 1900.0);
  EXPECT_NEAR(stop.Hz, kStopToneHz, 0.2);
  for (const Alternation& tone : {start, stop}) {
    EXPECT_NEAR(tone.LowHz, options.lower_hz, 15.0);
    EXPECT_NEAR(tone.HighHz, options.upper_hz, 25.0);
  }
  EXPECT_NEAR(FrequencyBetween(x, picture_start + 0.01, stop_start - 0.01, rate), 1900.0, 0.5);
  for (int line = 0; line < 20; ++line) {
    const double begin = 5.0 + line * 0.5;
    EXPECT_NEAR(FrequencyBetween(x, begin + 0.002, begin + 0.023, rate), 2250.0, 1.0) << line;
    EXPECT_NEAR(FrequencyBetween(x, begin + 0.027, begin + 0.498, rate), 1500.0, 0.5) << line;
  }
  // The start tone ends in its upper half, and the first phasing pulse carries that on.
  const std::vector<double> changes = BandChanges(x, rate, 1900.0);
  const auto after = std::find_if(changes.begin(), changes.end(),
                                  [&](double change) { return change > 4.9995 * rate; });
  ASSERT_NE(after, changes.end());
  EXPECT_NEAR(*after / rate, 5.025, 0.0005);
}

INSTANTIATE_TEST_SUITE_P(Rates, StartAndStopTones,
                         testing::Values(ToneCase{kStartToneHz, 11025},
                                         ToneCase{kStartToneHz, 48000},
                                         ToneCase{kStartTone288Hz, 48000}));

// Plain start and stop tones are sines at the alternation's rate, far below the band, and the
// oscillator carries on from them into the phasing lines without a jump.
TEST(StartAndStopTones, PlainTonesAreSinesAtTheirRates) {
  for (const int start_hz : {kStartToneHz, kStartTone288Hz}) {
    SignalOptions options;
    options.start_tone = options.stop_tone = options.plain_tones = true;
    options.start_tone_hz = start_hz;
    options.phasing_lines = 2;
    options.repeat = 1;
    FaxSignal signal(LevelPicture(640, 2, 8), options);
    const std::vector<float> x = RenderAll(signal);
    const double rate = options.sample_rate;
    EXPECT_NEAR(FrequencyBetween(x, 0.01, 4.99, rate), start_hz, 0.05) << start_hz;
    const double stop_start = 5.0 + 4 * 0.5;
    EXPECT_NEAR(FrequencyBetween(x, stop_start + 0.01, stop_start + 4.99, rate), kStopToneHz, 0.05);
    // Phasing follows at once: the first line's pulse.
    EXPECT_NEAR(FrequencyBetween(x, 5.002, 5.023, rate), 2250.0, 1.0) << start_hz;
    const double max_step = 2.0 * signal.amplitude() * std::sin(std::numbers::pi * 2300.0 / rate);
    for (std::size_t n = 1; n < x.size(); ++n)
      ASSERT_LE(std::fabs(double{x[n]} - x[n - 1]), max_step + 1e-6) << "sample " << n;
  }
}

struct PulseCase {
  PulseAt at;
  // As shares of the line: where the pulse lies (in one or two parts), and the white between.
  std::vector<std::pair<double, double>> black;
  double white_from, white_to;
};

void PrintTo(const PulseCase& c, std::ostream* os) {
  *os << "white " << c.white_from << ".." << c.white_to;
}

class PhasingPulse : public testing::TestWithParam<PulseCase> {};

// Each phasing line carries 5 % of black: opening the line, split about its start (the second
// half closing one line, the first half opening the next), or closing it.
TEST_P(PhasingPulse, LiesWhereTheLineStartIsSaidToBe) {
  const PulseCase& c = GetParam();
  SignalOptions options;
  options.phasing_lines = 6;
  options.pulse_at = c.at;
  options.repeat = 1;
  options.sample_rate = 44100;
  FaxSignal signal(LevelPicture(640, 1, 8), options);
  const std::vector<float> x = RenderAll(signal);
  const double rate = options.sample_rate;
  for (int line = 0; line < 6; ++line) {
    auto at = [&](double from, double to) {
      return FrequencyBetween(x, (line + from) * 0.5 + 0.001, (line + to) * 0.5 - 0.001, rate);
    };
    for (const auto& [from, to] : c.black) EXPECT_NEAR(at(from, to), 2250.0, 2.0) << line;
    EXPECT_NEAR(at(c.white_from, c.white_to), 1500.0, 0.5) << "line " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, PhasingPulse,
    testing::Values(PulseCase{PulseAt::kLeading, {{0, 0.05}}, 0.05, 1},
                    PulseCase{PulseAt::kCentre, {{0, 0.025}, {0.975, 1}}, 0.025, 0.975},
                    PulseCase{PulseAt::kTrailing, {{0.95, 1}}, 0, 0.95}));

// The tone's peak is the level asked for; above full scale the tone is clipped there, and the
// clipped tone still crosses zero where the clean one does.
TEST(Level, PeakIsAsAskedAndOverdriveClipsAtFullScale) {
  SignalOptions options;
  options.repeat = 1;
  const LevelPicture picture(64, 4, 8);
  options.level_dbfs = -40.0;
  FaxSignal quiet(picture, options);
  const std::vector<float> q = RenderAll(quiet);
  options.level_dbfs = 20.0;
  FaxSignal loud(picture, options);
  const std::vector<float> l = RenderAll(loud);
  ASSERT_EQ(q.size(), l.size());
  double quiet_peak = 0.0;
  for (float v : q) quiet_peak = std::max(quiet_peak, std::fabs(double{v}));
  EXPECT_NEAR(20.0 * std::log10(quiet_peak), -40.0, 0.05);
  EXPECT_EQ(quiet.clipped_samples(), 0);
  EXPECT_GT(loud.clipped_samples(), static_cast<std::int64_t>(l.size() / 2));
  EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float v) { return std::fabs(v) <= 1.0f; }));
  for (std::size_t n = 0; n < q.size(); ++n) ASSERT_EQ(q[n] < 0.0f, l[n] < 0.0f) << "sample " << n;
  EXPECT_NEAR(FrequencyBetween(l, 0.01, 1.99, options.sample_rate), 1900.0, 0.5);
}

// Tone power and noise power apart, by fitting the known tone to the recording.
double MeasuredSnrDb(const std::vector<float>& x, double frequency, double rate) {
  double s = 0.0, c = 0.0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double w = 2.0 * std::numbers::pi * frequency * n / rate;
    s += x[n] * std::sin(w);
    c += x[n] * std::cos(w);
  }
  s *= 2.0 / x.size();
  c *= 2.0 / x.size();
  double residual = 0.0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double w = 2.0 * std::numbers::pi * frequency * n / rate;
    const double e = x[n] - s * std::sin(w) - c * std::cos(w);
    residual += e * e;
  }
  residual /= x.size();
  return 10.0 * std::log10((s * s + c * c) / 2.0 / residual);
}

TEST(Noise, SignalToNoiseRatioIsAsAsked) {
  for (double snr : {-5.0, 0.0, 10.0, 20.0, 30.0}) {
    SignalOptions options;
    options.snr_db = snr;
    options.lines_per_minute = 60;
    options.repeat = 1;
    FaxSignal signal(LevelPicture(64, 2, 8), options);
    const std::vector<float> x = RenderAll(signal);
    EXPECT_NEAR(MeasuredSnrDb(x, 1900.0, options.sample_rate), snr, 0.3) << snr << " dB";
  }
}

TEST(Noise, SameSeedSameRecordingOtherSeedOtherNoise) {
  SignalOptions options;
  options.snr_db = 10.0;
  options.seed = 42;
  FaxSignal first(MakeTestCard(), options);
  FaxSignal again(MakeTestCard(), options);
  const std::vector<float> a = RenderAll(first);
  EXPECT_EQ(a, RenderAll(again));
  options.seed = 43;
  FaxSignal other(MakeTestCard(), options);
  const std::vector<float> b = RenderAll(other);
  ASSERT_EQ(a.size(), b.size());
  std::size_t differing = 0;
  for (std::size_t n = 0; n < a.size(); ++n) differing += a[n] != b[n];
  EXPECT_GT(differing, a.size() / 2);
}

TEST(Noise, PeaksAreClippedAndCountedButRare) {
  for (double snr : {-30.0, 0.0, 20.0}) {
    SignalOptions options;
    options.snr_db = snr;
    FaxSignal signal(MakeTestCard(), options);
    const std::vector<float> x = RenderAll(signal);
    const auto at_rail =
        std::count_if(x.begin(), x.end(), [](float v) { return std::fabs(v) >= 1.0f; });
    EXPECT_EQ(at_rail, signal.clipped_samples()) << snr << " dB";
    EXPECT_LT(signal.clipped_samples(), static_cast<std::int64_t>(x.size() / 10000)) << snr;
    EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return std::fabs(v) <= 1.0f; }));
  }
}

// The program writes the recording in blocks; any block size must give the same samples.
TEST(Tone, RenderingInBlocksGivesTheSameRecording) {
  SignalOptions options;
  options.snr_db = 15.0;
  options.start_tone = true;
  options.phasing_lines = 3;
  FaxSignal whole(MakeTestCard(), options);
  const std::vector<float> expected = RenderAll(whole);
  FaxSignal pieces(MakeTestCard(), options);
  std::vector<float> got;
  std::vector<float> block(997);
  while (std::size_t n = pieces.Render(block))
    got.insert(got.end(), block.begin(), block.begin() + n);
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace faxgen
