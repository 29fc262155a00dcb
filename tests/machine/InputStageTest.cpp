// The card's input stage on float samples: the filters it is built from, the
// gain that must not move a zero crossing, the filter's decision that must
// depend on the samples alone, the tone meter and the readout's text, and the
// fax band read from the receiver's configuration file.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/host/card/BandFilters.h"
#include "platform/host/card/FaxBand.h"
#include "platform/host/card/InputStage.h"
#include "tests/support/RunCaptured.h"

namespace {

constexpr double kRate = 10000;

// A tone whose frequency and level follow the pieces given, phase kept.
struct Piece {
  double Seconds, Hz, Dbfs;
};

std::vector<float> Tones(const std::vector<Piece>& pieces, double noise_dbfs = -400,
                         unsigned seed = 1) {
  std::vector<float> samples;
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, std::pow(10, noise_dbfs / 20));
  double phase = 0;
  for (const Piece& piece : pieces) {
    const double amplitude = std::pow(10, piece.Dbfs / 20);
    for (int n = 0; n < static_cast<int>(piece.Seconds * kRate); ++n) {
      samples.push_back(static_cast<float>(amplitude * std::sin(phase) + noise(random)));
      phase += 2 * std::numbers::pi * piece.Hz / kRate;
    }
  }
  return samples;
}

std::vector<double> Crossings(const std::vector<float>& x) {
  std::vector<double> times;
  for (std::size_t n = 1; n < x.size(); ++n)
    if ((x[n - 1] < 0) != (x[n] < 0))
      times.push_back(static_cast<double>(n) - 1 + x[n - 1] / (double{x[n - 1]} - x[n]));
  return times;
}

host::InputStageSettings Settings(host::GainMode gain, host::FilterMode filter) {
  host::InputStageSettings settings;
  settings.Gain.Mode = gain;
  settings.Filter = filter;
  return settings;
}

// The analog Butterworth responses at the pre-warped frequency, which the
// bilinear transform maps onto the digital one exactly.
double PreWarped(double hz) {
  return 2 * kRate * std::tan(std::numbers::pi * hz / kRate);
}

TEST(FilterDesignTest, HasTheButterworthResponseEverywhere) {
  const host::BandPassFilter band_pass = *host::ButterworthBandPass(kRate, 1300, 2500);
  const host::AboveBandFilter high_pass = *host::ButterworthHighPass(kRate, 3800);
  const host::LowPassFilter low_pass = *host::ButterworthLowPass(kRate, 1100);
  const host::BelowBandFilter below = *host::ButterworthBelowBand(kRate, 800);
  const double w1 = PreWarped(1300), w2 = PreWarped(2500), w0 = std::sqrt(w1 * w2);
  for (double hz = 50; hz < kRate / 2; hz += 50) {
    const double w = PreWarped(hz);
    const double x = (w * w - w0 * w0) / ((w2 - w1) * w);
    EXPECT_NEAR(band_pass.GainAt(hz / kRate), 1 / std::sqrt(1 + std::pow(x, 4)), 1e-9) << hz;
    EXPECT_NEAR(high_pass.GainAt(hz / kRate), 1 / std::sqrt(1 + std::pow(PreWarped(3800) / w, 16)),
                1e-9)
        << hz;
    EXPECT_NEAR(low_pass.GainAt(hz / kRate), 1 / std::sqrt(1 + std::pow(w / PreWarped(1100), 8)),
                1e-9)
        << hz;
    EXPECT_NEAR(below.GainAt(hz / kRate), 1 / std::sqrt(1 + std::pow(w / PreWarped(800), 16)),
                1e-9)
        << hz;
  }
  // A strong tone at either bound must not look like noise beside the band.
  EXPECT_LT(high_pass.GainAt(2300 / kRate), 1e-3);
  EXPECT_LT(below.GainAt(1500 / kRate), 1e-2);
}

TEST(FilterDesignTest, FiltersWhatItSays) {
  host::BandPassFilter filter = *host::ButterworthBandPass(kRate, 1300, 2500);
  double in_band = 0, outside = 0;
  const std::vector<float> x = Tones({{1, 1900, 0}, {1, 400, 0}});
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double y = filter.Filter(x[n]);
    if (n > 1000 && n < 10000) in_band = std::max(in_band, std::fabs(y));
    if (n > 11000) outside = std::max(outside, std::fabs(y));
  }
  EXPECT_NEAR(in_band, 1.0, 0.01);
  EXPECT_LT(outside, 0.03);
  EXPECT_FALSE(host::ButterworthBandPass(kRate, 1300, 5200));  // past half the rate
  EXPECT_FALSE(host::ButterworthHighPass(kRate, 5000));
  EXPECT_FALSE(host::ButterworthLowPass(kRate, 5000));
  EXPECT_FALSE(host::ButterworthBelowBand(kRate, 5000));
}

// The stage runs the three cascades with their sections pipelined across samples,
// two to a SIMD lane pair; that must give, to the bit, what the cascades give
// sample by sample: every output, and the powers summed run by run, however
// the runs are cut and whichever way the output goes.
TEST(FilterDesignTest, PipelinedSectionsGiveTheCascadesOwnOutputs) {
  const host::BandPassFilter band_pass = *host::ButterworthBandPass(kRate, 1300, 2500);
  const host::AboveBandFilter high_pass = *host::ButterworthHighPass(kRate, 3800);
  const host::BelowBandFilter low_pass = *host::ButterworthBelowBand(kRate, 800);
  const std::vector<float> in = Tones({{1, 1900, -3}, {1, 2600, -10}, {1, 700, -20}}, -15, 5);
  struct Cuts {
    const char* Name;
    std::vector<std::size_t> Lengths;  // repeated to the end
  };
  for (const Cuts& cuts : {Cuts{"ones", {1}}, Cuts{"short", {2, 3, 1, 4, 5}}, Cuts{"runs", {500}},
                           Cuts{"mixed", {7, 500, 3, 1, 1200, 2}}}) {
    SCOPED_TRACE(cuts.Name);
    host::BandPassFilter band = band_pass, band_only = band_pass;
    host::AboveBandFilter above = high_pass;
    host::BelowBandFilter below = low_pass;
    host::FaxBandFilters all(band_pass, high_pass, low_pass), alone(band_pass, std::nullopt);
    std::vector<float> measured = in, filtered = in;
    double in_band = 0, power_beside = 0, expected_in_band = 0, expected_beside = 0;
    std::size_t at = 0;
    for (std::size_t k = 0; at < in.size(); ++k) {
      const std::size_t n = std::min(cuts.Lengths[k % cuts.Lengths.size()], in.size() - at);
      const bool replace = k % 3 == 1;
      all.Measure(measured.data() + at, n, replace, in_band, power_beside);
      alone.BandPass(filtered.data() + at, n);
      double run_in_band = 0, run_above = 0, run_below = 0;
      for (std::size_t i = at; i < at + n; ++i) {
        const double y = band.Filter(in[i]), z = above.Filter(in[i]), v = below.Filter(in[i]);
        run_in_band += y * y;
        run_above += z * z;
        run_below += v * v;
        ASSERT_EQ(measured[i], replace ? static_cast<float>(y) : in[i]) << i;
        ASSERT_EQ(filtered[i], static_cast<float>(band_only.Filter(in[i]))) << i;
      }
      expected_in_band += run_in_band;
      expected_beside += run_above + run_below;
      ASSERT_EQ(in_band, expected_in_band) << at;
      ASSERT_EQ(power_beside, expected_beside) << at;
      at += n;
    }
  }
}

// The gain brings a quiet chart up and a loud one down by tens of dB, and not
// one zero crossing moves: every crossing is interpolated between two samples
// of one gain.
TEST(InputGainTest, MovesNoZeroCrossing) {
  // Frequencies that do not divide the gain's blocks, so its steps fall at
  // every phase of the tone.
  const std::vector<float> in = Tones({{2, 1513, -40},
                                       {1, 2297, -40},
                                       {3, 1907, -12},
                                       {2, 1733, -52},
                                       {3, 2111, -25},
                                       {2, 1499, -44}});
  std::vector<float> out = in;
  host::InputStage stage(Settings(host::GainMode::kAuto, host::FilterMode::kOff));
  double lowest = 100, highest = -100;
  for (std::size_t at = 0; at < out.size(); at += 500) {
    stage.Process(out.data() + at, 500);
    lowest = std::min(lowest, stage.Recent().GainDb);
    highest = std::max(highest, stage.Recent().GainDb);
  }
  EXPECT_GT(highest - lowest, 30);
  const std::vector<double> before = Crossings(in), after = Crossings(out);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t k = 0; k < before.size(); ++k)
    ASSERT_NEAR(after[k], before[k], 1e-6) << "crossing " << k;
  // Settled, the peaks stand a few dB below full scale.
  double peak = 0;
  for (std::size_t n = out.size() - 5000; n < out.size(); ++n)
    peak = std::max(peak, std::fabs(double{out[n]}));
  EXPECT_NEAR(20 * std::log10(peak), host::InputGain::kTargetDbfs, 1.5);
}

// The peak of samples [from, to) seconds, in dBFS.
double PeakDbfs(const std::vector<float>& x, double from, double to) {
  double peak = 0;
  for (auto n = static_cast<std::size_t>(from * kRate); n < static_cast<std::size_t>(to * kRate);
       ++n)
    peak = std::max(peak, std::fabs(double{x[n]}));
  return 20 * std::log10(peak);
}

// A chart at -45 dBFS that leaps to full scale: the gain comes down at once,
// so no sample goes past full scale, and settles back a few dB below it.
TEST(InputGainTest, NeverClipsTheEightBitSample) {
  std::vector<float> x = Tones({{4, 1900, -45}, {0.2, 2300, 0}, {3, 1500, -1}, {2, 1700, -30}});
  host::InputStage stage(Settings(host::GainMode::kAuto, host::FilterMode::kOff));
  stage.Process(x);
  for (std::size_t n = 0; n < x.size(); ++n) ASSERT_LE(std::fabs(x[n]), 1.0f) << "sample " << n;
  EXPECT_FALSE(stage.Whole().Clipping);
  // Settled: the last second of the loud part stands a few dB below full scale.
  EXPECT_NEAR(PeakDbfs(x, 6.2, 7.2), host::InputGain::kTargetDbfs, 1.5);
  // A fixed gain is the user's: it may clip, and the readout says so.
  std::vector<float> y = Tones({{2, 1900, -10}});
  host::InputStageSettings fixed = Settings(host::GainMode::kFixed, host::FilterMode::kOff);
  fixed.Gain.Db = 20;
  host::InputStage loud(fixed);
  loud.Process(y);
  EXPECT_TRUE(loud.Recent().Clipping);
  EXPECT_NEAR(loud.Recent().GainDb, 20, 1e-9);
}

// After a hot input the gain does not stay where the first leap put it (the
// peaks just at full scale, where a little more clips): it settles a few dB
// below, as a person would set the mixer; a quiet one comes up as far.
TEST(InputGainTest, SettlesAFewDbBelowFullScale) {
  struct Case {
    const char* Name;
    double Dbfs;
  };
  for (const Case c : {Case{"hot, 6 dB past full scale", 6}, Case{"at full scale", 0},
                       Case{"just below", -0.3}, Case{"quiet", -30}}) {
    SCOPED_TRACE(c.Name);
    std::vector<float> x = Tones({{6, 1900, c.Dbfs}});
    host::InputStage stage(Settings(host::GainMode::kAuto, host::FilterMode::kOff));
    stage.Process(x);
    EXPECT_NEAR(PeakDbfs(x, 5, 6), host::InputGain::kTargetDbfs, host::InputGain::kSettledDb + 0.5);
  }
}

// Clean, then noisy over the whole band, then clean again: auto engages the
// filter for the noise and lets it go after, at the same samples however the
// stream is cut into pieces.
TEST(FilterSwitchTest, DecidesFromTheSamplesAloneAtFixedSpans) {
  std::vector<float> clean1 = Tones({{5, 1500, -3}, {5, 2250, -3}});
  std::vector<float> noisy = Tones({{10, 1900, -6}}, -16, 2);  // 7 dB over the whole band
  std::vector<float> clean2 = Tones({{5, 1700, -3}});
  std::vector<float> in = clean1;
  in.insert(in.end(), noisy.begin(), noisy.end());
  in.insert(in.end(), clean2.begin(), clean2.end());

  std::vector<float> whole = in;
  host::InputStage once(Settings(host::GainMode::kAuto, host::FilterMode::kAuto));
  once.Process(whole);

  std::vector<float> pieces = in;
  host::InputStage cut(Settings(host::GainMode::kAuto, host::FilterMode::kAuto));
  std::mt19937 random(11);
  std::vector<bool> engaged;
  for (std::size_t at = 0; at < pieces.size();) {
    const std::size_t n = std::min<std::size_t>(1 + random() % 3000, pieces.size() - at);
    cut.Process(pieces.data() + at, n);
    at += n;
    engaged.push_back(cut.Recent().FilterEngaged);
  }
  EXPECT_EQ(pieces, whole);
  EXPECT_FALSE(engaged.front());
  EXPECT_FALSE(engaged.back());
  const double share = once.Whole().FilterShare;  // 10 s of 25 s, give or take a span
  EXPECT_NEAR(share, 10.0 / 25, 0.03);
  // While not engaged, the samples are the input's (the gain left them alone).
  for (std::size_t n = 0; n < clean1.size(); ++n) ASSERT_EQ(whole[n], in[n]) << n;
}

// Behind a radio's 300-3300 Hz filter there is no noise above the band; what
// lies below it tells how much the filter would take away. A chart's tones
// with that noise: the filter stays off at 20 dB and over, where it would cost
// edges, and engages from 15 dB down.
TEST(FilterSwitchTest, EngagesOnNoiseBehindARadiosFilter) {
  struct Case {
    double SnrDb;
    double LeastShare, MostShare;  // of the spans engaged
  };
  constexpr double kToneDbfs = -6;
  for (const Case c : {Case{30, 0, 0}, Case{20, 0, 0}, Case{14, 0.9, 1}, Case{10, 0.95, 1},
                       Case{5, 0.95, 1}}) {
    // A chart's scale, black and white and the greys between, in short runs.
    std::vector<float> in;
    for (int k = 0; k < 40; ++k) {
      const std::vector<float> run = Tones({{0.25, 1500.0 + 50 * (k * 7 % 17), kToneDbfs}});
      in.insert(in.end(), run.begin(), run.end());
    }
    host::BandPassFilter radio = *host::ButterworthBandPass(kRate, 300, 3300);
    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0, 1);
    std::vector<double> noise(in.size());
    double power = 0;
    for (double& n : noise) {
      n = radio.Filter(gauss(random));
      power += n * n;
    }
    const double tone_power = std::pow(10, kToneDbfs / 10) / 2;
    const double scale = std::sqrt(tone_power / std::pow(10, c.SnrDb / 10) / (power / noise.size()));
    for (std::size_t n = 0; n < in.size(); ++n) in[n] += static_cast<float>(scale * noise[n]);
    host::InputStage stage(Settings(host::GainMode::kOff, host::FilterMode::kAuto));
    stage.Process(in);
    const double share = stage.Whole().FilterShare;
    EXPECT_GE(share, c.LeastShare) << c.SnrDb << " dB";
    EXPECT_LE(share, c.MostShare) << c.SnrDb << " dB";
  }
}

// Noise that hovers between the two thresholds leaves the filter as it was:
// engaged stays engaged, released stays released, so it does not flap.
TEST(FilterSwitchTest, ReleasesOnlyWellBelowWhereItEngages) {
  EXPECT_LT(host::FilterSwitch::kReleaseRatio, host::FilterSwitch::kEngageRatio);
  const double between =
      std::sqrt(host::FilterSwitch::kReleaseRatio * host::FilterSwitch::kEngageRatio);
  struct Step {
    double Ratio;  // of the power beside the band to the power in it
    bool Engaged;
  };
  host::FilterSwitch filter(host::FilterMode::kAuto, true);
  for (const Step step :
       {Step{between, false}, Step{2 * host::FilterSwitch::kEngageRatio, true}, Step{between, true},
        Step{between, true}, Step{host::FilterSwitch::kReleaseRatio / 2, false},
        Step{between, false}}) {
    filter.EndSpan(step.Ratio, 1);
    EXPECT_EQ(filter.Engaged(), step.Engaged) << step.Ratio;
  }
}

// A tone beside the band (fldigi's plain start tone at 300 Hz) is no noise:
// the filter, engaged by noise, lets it through from the next span on, and
// engages again once the tone is over. A fade of a line, where the power in
// the band drops tenfold, does not engage it at all.
TEST(FilterSwitchTest, LeavesAToneBesideTheBandAloneAndRidesOutAFade) {
  const double noise = 2 * host::FilterSwitch::kEngageRatio;
  host::FilterSwitch filter(host::FilterMode::kAuto, true);
  struct Step {
    double Beside, InBand;
    bool Engaged;
  };
  for (const Step step : {Step{noise, 1, true}, Step{20, 0.05, false}, Step{20, 0.05, false},
                          Step{noise, 1, true}}) {
    filter.EndSpan(step.Beside, step.InBand);
    EXPECT_EQ(filter.Engaged(), step.Engaged) << step.Beside << " beside, " << step.InBand;
  }
  host::FilterSwitch faded(host::FilterMode::kAuto, true);
  const double quiet = host::FilterSwitch::kReleaseRatio / 2;
  for (int span = 0; span < 8; ++span) faded.EndSpan(quiet, 1);
  faded.EndSpan(quiet, 0.1);
  EXPECT_FALSE(faded.Engaged());
}

// The run's level at the end is that of the run, not of its last line, nor
// of one crackle: the typical peak of its lines. The title's level is the
// loudest of the last second: the line being heard and the one before it,
// and nothing earlier. A line is half a second.
TEST(ReadoutTest, TheRunsPeakIsOfTheWholeRun) {
  struct Case {
    const char* Name;
    std::vector<Piece> Heard;
    double Whole, Recent;
  };
  const Case cases[] = {
      {"a chart whose last seconds are quiet", {{20, 1900, -6}, {3, 1900, -30}}, -6, -30},
      {"a quiet chart with a loud end", {{20, 1900, -20}, {3, 1900, -3}}, -20, -3},
      {"a crackle in a chart", {{10, 1900, -6}, {0.5, 1900, -1}, {10, 1900, -6}}, -6, -6},
      {"a loud last line and a quiet one begun",
       {{20, 1900, -6}, {0.5, 1900, -12}, {0.2, 1900, -30}},
       -6,
       -12},
      {"a quiet last line and a loud one begun",
       {{20, 1900, -6}, {1, 1900, -30}, {0.2, 1900, -12}},
       -6,
       -12},
  };
  for (const Case& c : cases) {
    std::vector<float> x = Tones(c.Heard);
    host::InputStage stage(Settings(host::GainMode::kOff, host::FilterMode::kOff));
    stage.Process(x);
    EXPECT_NEAR(stage.Whole().PeakDbfs, c.Whole, 0.2) << c.Name;
    EXPECT_NEAR(stage.Recent().PeakDbfs, c.Recent, 0.2) << c.Name;
  }
}

// A sender tuned off, by a little or by 350 Hz either way (the meter looks
// half the band beyond each bound): both ends of its scale to a hertz.
TEST(ToneMeterTest, FindsBothEndsOfTheScaleToAHertz) {
  struct Case {
    double Off;  // Hz
    const char* Said;
  };
  for (const Case c :
       {Case{31, ", 31 Hz high"}, Case{350, ", 350 Hz high"}, Case{-350, ", 350 Hz low"}}) {
    SCOPED_TRACE(c.Off);
    // A chart of mostly the low tone, some of the high, and a few levels between.
    std::vector<float> x;
    for (int line = 0; line < 40; ++line) {
      const std::vector<float> part = Tones({{0.3, 1500 + c.Off, -3},
                                             {0.05, 1700 + c.Off, -3},
                                             {0.05, 1900 + c.Off, -3},
                                             {0.1, 2250 + c.Off, -3}});
      x.insert(x.end(), part.begin(), part.end());
    }
    host::InputStageSettings settings = Settings(host::GainMode::kOff, host::FilterMode::kOff);
    host::InputStage stage(settings);
    stage.Process(x);
    const host::InputReadout readout = stage.Whole();
    ASSERT_TRUE(readout.Tones.Known);
    EXPECT_NEAR(readout.Tones.LowHz, 1500 + c.Off, 1);
    // Zero crossings four samples apart read a few hertz high.
    EXPECT_NEAR(readout.Tones.HighHz, 2250 + c.Off, c.Off > 100 ? 15 : 1);
    EXPECT_NEAR(readout.ToneOffsetHz, c.Off, 1);
    EXPECT_NE(host::FormatExitSummary(readout).find(c.Said), std::string::npos)
        << host::FormatExitSummary(readout);
  }
}

TEST(ReadoutTest, ReadsAsOneLine) {
  host::InputReadout readout;
  readout.Heard = true;
  readout.PeakDbfs = -39.84;
  readout.GainDb = 36;
  readout.FilterEngaged = true;
  readout.FilterShare = 0.254;
  readout.Tones = {true, 1399.6, 2149.2};
  readout.OffsetKnown = true;
  readout.ToneOffsetHz = -100.4;
  EXPECT_EQ(host::FormatTitleReadout(readout),
            "input -39.8 dBFS, gain +36.0 dB, filter on, tones 1400-2149 Hz, 100 Hz low");
  EXPECT_EQ(host::FormatExitSummary(readout),
            "input: peak -39.8 dBFS, gain +36.0 dB, filter on 25 % of lines, tones 1400-2149 "
            "Hz, 100 Hz low");
  readout.PeakDbfs = 4.2;
  readout.Clipping = true;
  readout.ClippingShare = 1;
  readout.GainDb = -6;
  readout.FilterEngaged = false;
  readout.Tones = {};
  readout.OffsetKnown = false;
  EXPECT_EQ(host::FormatTitleReadout(readout),
            "input 4.2 dBFS clipping, gain -6.0 dB, filter off, tones not measured");
  EXPECT_EQ(host::FormatExitSummary(readout),
            "input: peak 4.2 dBFS, clipping on 100 % of lines, gain -6.0 dB, filter on 25 % of "
            "lines, tones not measured");
  readout.Tones = {true, 1500.4, 2249.7};
  readout.OffsetKnown = true;
  readout.ToneOffsetHz = 0.4;
  EXPECT_NE(host::FormatTitleReadout(readout).find("tones 1500-2250 Hz, on tune"),
            std::string::npos);
  readout.Tones = {true, 2300.6, 2301.2};  // a steady tone tells no tuning
  readout.OffsetKnown = false;
  EXPECT_NE(host::FormatTitleReadout(readout).find(", tone 2301 Hz"), std::string::npos);
  readout.ClippingShare = 0.001;
  EXPECT_NE(host::FormatExitSummary(readout).find("clipping on under 1 % of lines"),
            std::string::npos);
}

}  // namespace
