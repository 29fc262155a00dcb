#include "platform/host/card/BandFilters.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace host {

namespace {

using Complex = std::complex<double>;

// The k-th of n poles of the analog Butterworth low-pass prototype (corner 1
// rad/s) in the upper half plane, k = 0 .. n/2 - 1.
Complex PrototypePole(int k, int n) {
  return std::polar(1.0, std::numbers::pi * (2.0 * k + n + 1) / (2.0 * n));
}

// An analog frequency in rad/s whose digital image by the bilinear transform
// falls on hz.
double PreWarp(double hz, double sample_rate) {
  return 2 * sample_rate * std::tan(std::numbers::pi * hz / sample_rate);
}

// A section with the analog pole s and its conjugate, and the zeros given
// (b0, b1, b2 before scaling).
Biquad Section(Complex s, double sample_rate, double b0, double b1, double b2) {
  const double k = 2 * sample_rate;
  const Complex z = (k + s) / (k - s);
  return Biquad(b0, b1, b2, -2 * z.real(), std::norm(z));
}

// Two doubles: SSE2, which every x86-64 has.
typedef double Lanes __attribute__((vector_size(16)));
typedef long long LaneMask __attribute__((vector_size(16)));

Lanes Load(const double (&values)[2]) {
  return Lanes{values[0], values[1]};
}

void Store(Lanes lanes, double (&values)[2]) {
  values[0] = lanes[0], values[1] = lanes[1];
}

// Two sections in two lanes, held in registers through a run.
struct Sections {
  explicit Sections(const FaxBandFilters::Pair& pair)
      : b0(Load(pair.B0)),
        b1(Load(pair.B1)),
        b2(Load(pair.B2)),
        a1(Load(pair.A1)),
        a2(Load(pair.A2)),
        s1(Load(pair.S1)),
        s2(Load(pair.S2)) {}
  void Save(FaxBandFilters::Pair& pair) const { Store(s1, pair.S1), Store(s2, pair.S2); }

  // Biquad::Filter, lane by lane.
  Lanes Step(Lanes x) {
    const Lanes y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
  }
  // Only the lanes that take a sample in this step move on.
  Lanes Step(Lanes x, LaneMask taking) {
    const Lanes y = b0 * x + s1;
    const Lanes next1 = b1 * x - a1 * y + s2, next2 = b2 * x - a2 * y;
    s1 = taking ? next1 : s1;
    s2 = taking ? next2 : s2;
    return y;
  }

  Lanes b0, b1, b2, a1, a2, s1, s2;
};

// Section k takes sample step - k, while that is one of the run's count.
LaneMask Taking(std::ptrdiff_t step, std::ptrdiff_t count, std::ptrdiff_t first_section) {
  const auto takes = [&](std::ptrdiff_t k) -> long long {
    return step >= k && step - k < count ? -1 : 0;
  };
  return LaneMask{takes(first_section), takes(first_section + 1)};
}

void SetPair(FaxBandFilters::Pair& pair, const Biquad& first, const Biquad& second) {
  const std::array<double, 5> one = first.Coefficients(), two = second.Coefficients();
  double* const lanes[5] = {pair.B0, pair.B1, pair.B2, pair.A1, pair.A2};
  for (int c = 0; c < 5; ++c) lanes[c][0] = one[c], lanes[c][1] = two[c];
}

}  // namespace

FaxBandFilters::FaxBandFilters(const BandPassFilter& band_pass,
                               const std::optional<AboveBandFilter>& above,
                               const std::optional<BelowBandFilter>& below)
    : has_above_(above.has_value()), has_below_(below.has_value()) {
  SetPair(band_, band_pass.Section(0), band_pass.Section(1));
  if (above) {
    SetPair(above_[0], above->Section(0), above->Section(1));
    SetPair(above_[1], above->Section(2), above->Section(3));
  }
  if (below) {
    SetPair(below_[0], below->Section(0), below->Section(1));
    SetPair(below_[1], below->Section(2), below->Section(3));
  }
}

void FaxBandFilters::BandPass(float* samples, std::size_t count) {
  double unused = 0;
  Run<false, true>(samples, count, unused, unused);
}

void FaxBandFilters::Measure(float* samples, std::size_t count, bool replace, double& power_in_band,
                             double& power_beside) {
  if (replace)
    Run<true, true>(samples, count, power_in_band, power_beside);
  else
    Run<true, false>(samples, count, power_in_band, power_beside);
}

// Step j gives the band-pass's output of sample j - 1 and the high-pass's and
// the low-pass's of sample j - 3. The first and last steps of a run, where
// some sections have no sample of the run, leave those sections as they are,
// so a run ends with every section at the run's last sample, as sample by
// sample.
template <bool kBeside, bool kReplace>
void FaxBandFilters::Run(float* samples, std::size_t count, double& power_in_band,
                         double& power_beside) {
  if (count == 0) return;
  constexpr std::ptrdiff_t kDepth = kBeside ? 4 : 2;  // sections a sample goes through
  const auto n = static_cast<std::ptrdiff_t>(count);
  Sections band(band_), high01(above_[0]), high23(above_[1]), low01(below_[0]), low23(below_[1]);
  Lanes band_y{}, high01_y{}, high23_y{}, low01_y{}, low23_y{};  // the last step's outputs
  // Summed by run, as sample by sample, in the lane of each cascade's last
  // section; the other lane's sum is not used.
  Lanes in_band{}, above{}, below{};
  const auto step = [&]<bool kEdge>(std::ptrdiff_t j) {
    const double x = !kEdge || j < n ? static_cast<double>(samples[j]) : 0.0;
    // Each section's input is its predecessor's output of the step before.
    const Lanes band_x{x, band_y[0]};
    const Lanes high01_x{x, high01_y[0]}, high23_x{high01_y[1], high23_y[0]};
    const Lanes low01_x{x, low01_y[0]}, low23_x{low01_y[1], low23_y[0]};
    if constexpr (kEdge) {
      band_y = band.Step(band_x, Taking(j, n, 0));
      if constexpr (kBeside) {
        high01_y = high01.Step(high01_x, Taking(j, n, 0));
        high23_y = high23.Step(high23_x, Taking(j, n, 2));
        low01_y = low01.Step(low01_x, Taking(j, n, 0));
        low23_y = low23.Step(low23_x, Taking(j, n, 2));
      }
    } else {
      band_y = band.Step(band_x);
      if constexpr (kBeside) {
        high01_y = high01.Step(high01_x);
        high23_y = high23.Step(high23_x);
        low01_y = low01.Step(low01_x);
        low23_y = low23.Step(low23_x);
      }
    }
    if constexpr (kEdge) {
      if (j >= 1 && j - 1 < n) {
        if constexpr (kBeside) in_band[1] += band_y[1] * band_y[1];
        if constexpr (kReplace) samples[j - 1] = static_cast<float>(band_y[1]);
      }
      if constexpr (kBeside)
        if (j >= 3 && j - 3 < n) {
          above[1] += high23_y[1] * high23_y[1];
          below[1] += low23_y[1] * low23_y[1];
        }
    } else {
      if constexpr (kBeside) {
        in_band += band_y * band_y;
        above += high23_y * high23_y;
        below += low23_y * low23_y;
      }
      if constexpr (kReplace) samples[j - 1] = static_cast<float>(band_y[1]);
    }
  };
  const std::ptrdiff_t steps = n + kDepth - 1;
  std::ptrdiff_t j = 0;
  for (; j < kDepth - 1; ++j) step.template operator()<true>(j);
  for (; j < n; ++j) step.template operator()<false>(j);
  for (; j < steps; ++j) step.template operator()<true>(j);
  band.Save(band_);
  if constexpr (kBeside) {
    high01.Save(above_[0]);
    high23.Save(above_[1]);
    low01.Save(below_[0]);
    low23.Save(below_[1]);
    power_in_band += in_band[1];
    power_beside += above[1] + below[1];
  }
}

double Biquad::GainAt(double cycles_per_sample) const {
  const Complex z1 = std::polar(1.0, -2 * std::numbers::pi * cycles_per_sample);
  const Complex z2 = z1 * z1;
  return std::abs((b0_ + b1_ * z1 + b2_ * z2) / (1.0 + a1_ * z1 + a2_ * z2));
}

std::optional<BandPassFilter> ButterworthBandPass(double sample_rate, double low, double high) {
  if (!(low > 0 && high > low && high < 0.5 * sample_rate)) return std::nullopt;
  const double w1 = PreWarp(low, sample_rate), w2 = PreWarp(high, sample_rate);
  const double centre = std::sqrt(w1 * w2), width = w2 - w1;
  // The prototype's pole p becomes two band-pass poles, the roots of
  // s^2 - p B s + W0^2; each section takes one of them with its conjugate, a
  // zero at DC and one at half the rate.
  const Complex half = PrototypePole(0, 2) * width / 2.0;
  const Complex root = std::sqrt(half * half - centre * centre);
  std::array<Biquad, 2> sections = {Section(half + root, sample_rate, 1, 0, -1),
                                    Section(half - root, sample_rate, 1, 0, -1)};
  const double at_centre = 2 * std::atan(centre / (2 * sample_rate)) / (2 * std::numbers::pi);
  const double share = 1 / std::sqrt(BandPassFilter(sections).GainAt(at_centre));
  for (Biquad& section : sections) section.Scale(share);
  return BandPassFilter(sections);
}

std::optional<AboveBandFilter> ButterworthHighPass(double sample_rate, double corner) {
  if (!(corner > 0 && corner < 0.5 * sample_rate)) return std::nullopt;
  const double wc = PreWarp(corner, sample_rate);
  std::array<Biquad, 4> sections;
  for (int k = 0; k < 4; ++k) {
    // The low-pass prototype's pole p moves to wc / p; both zeros sit at DC.
    sections[k] = Section(wc / PrototypePole(k, 8), sample_rate, 1, -2, 1);
    sections[k].Scale(1 / sections[k].GainAt(0.5));
  }
  return AboveBandFilter(sections);
}

// A Butterworth low-pass of 2N poles as N sections: each the prototype's pole
// scaled to the corner, both zeros at half the rate, unit gain at 0 Hz.
template <std::size_t N>
std::optional<std::array<Biquad, N>> ButterworthLowSections(double sample_rate, double corner) {
  if (!(corner > 0 && corner < 0.5 * sample_rate)) return std::nullopt;
  const double wc = PreWarp(corner, sample_rate);
  std::array<Biquad, N> sections;
  for (std::size_t k = 0; k < N; ++k) {
    sections[k] = Section(wc * PrototypePole(static_cast<int>(k), static_cast<int>(2 * N)),
                          sample_rate, 1, 2, 1);
    sections[k].Scale(1 / sections[k].GainAt(0));
  }
  return sections;
}

std::optional<LowPassFilter> ButterworthLowPass(double sample_rate, double corner) {
  const auto sections = ButterworthLowSections<2>(sample_rate, corner);
  if (!sections) return std::nullopt;
  return LowPassFilter(*sections);
}

std::optional<BelowBandFilter> ButterworthBelowBand(double sample_rate, double corner) {
  const auto sections = ButterworthLowSections<4>(sample_rate, corner);
  if (!sections) return std::nullopt;
  return BelowBandFilter(*sections);
}

}  // namespace host
