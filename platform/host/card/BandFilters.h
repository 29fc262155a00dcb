// Butterworth filters as cascades of second-order sections, designed by the
// bilinear transform with pre-warped edges: causal, cheap per sample, and the
// same output for the same input on every run.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace host {

// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, in transposed direct form II.
class Biquad {
 public:
  Biquad() = default;
  Biquad(double b0, double b1, double b2, double a1, double a2)
      : b0_(b0), b1_(b1), b2_(b2), a1_(a1), a2_(a2) {}
  double Filter(double x) {
    const double y = b0_ * x + s1_;
    s1_ = b1_ * x - a1_ * y + s2_;
    s2_ = b2_ * x - a2_ * y;
    return y;
  }
  // The section's gain at a frequency, as a share of the sample rate.
  double GainAt(double cycles_per_sample) const;
  void Scale(double factor) { b0_ *= factor, b1_ *= factor, b2_ *= factor; }
  // b0, b1, b2, a1, a2.
  std::array<double, 5> Coefficients() const { return {b0_, b1_, b2_, a1_, a2_}; }

 private:
  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double s1_ = 0, s2_ = 0;
};

// A fixed number of sections, small enough to copy: a run of samples goes
// through a copy held in registers, sample by sample through every section.
template <int Sections>
class FilterCascade {
 public:
  explicit FilterCascade(const std::array<Biquad, Sections>& sections) : sections_(sections) {}
  double Filter(double x) {
    // Unrolled, so that a copy of the cascade lives in registers.
    [&]<std::size_t... K>(std::index_sequence<K...>) {
      ((x = sections_[K].Filter(x)), ...);
    }
    (std::make_index_sequence<Sections>{});
    return x;
  }
  double GainAt(double cycles_per_sample) const {
    double gain = 1;
    for (const Biquad& section : sections_) gain *= section.GainAt(cycles_per_sample);
    return gain;
  }
  const Biquad& Section(int k) const { return sections_[k]; }

 private:
  std::array<Biquad, Sections> sections_;
};

using BandPassFilter = FilterCascade<2>;  // 4 poles
using LowPassFilter = FilterCascade<2>;   // 4 poles
// 8 poles: steep, so that a strong tone at the upper bound does not pass for noise above it.
using AboveBandFilter = FilterCascade<4>;
// 8 poles, for the same reason at the lower bound.
using BelowBandFilter = FilterCascade<4>;

// The input stage's band-pass, and beside it on the same input the above-band
// high-pass and the below-band low-pass, from a fresh start. Sample by sample,
// a cascade's sections wait on each other; here section k takes sample n - k,
// so all the sections of one step are independent and go two at a time
// through SIMD lanes. Each section computes what Biquad::Filter computes, in
// its order: the outputs are the cascades' own to the bit.
class FaxBandFilters {
 public:
  FaxBandFilters(const BandPassFilter& band_pass, const std::optional<AboveBandFilter>& above,
                 const std::optional<BelowBandFilter>& below = std::nullopt);
  // Whether there is somewhere beside the band to measure the noise.
  bool HasBeside() const { return has_above_ || has_below_; }

  // The band-pass alone, in place.
  void BandPass(float* samples, std::size_t count);
  // All of them (HasBeside() only): the square of the band-pass's every output
  // is added, in sample order, to power_in_band, and those of the high-pass
  // and the low-pass, each in sample order, to power_beside; with replace, the
  // band-pass output takes the samples' place.
  void Measure(float* samples, std::size_t count, bool replace, double& power_in_band,
               double& power_beside);

  // Two sections side by side in two lanes; coefficients and state by lane.
  struct Pair {
    alignas(16) double B0[2] = {}, B1[2] = {}, B2[2] = {}, A1[2] = {}, A2[2] = {}, S1[2] = {},
                       S2[2] = {};
  };

 private:
  template <bool kAbove, bool kReplace>
  void Run(float* samples, std::size_t count, double& power_in_band, double& power_above);

  Pair band_;      // sections 0 and 1 of the band-pass
  Pair above_[2];  // sections 0, 1 and 2, 3 of the high-pass
  Pair below_[2];  // and of the low-pass; one that is not there has no gain
  bool has_above_, has_below_;
};

// From low to high Hz, unit gain at the band's centre; none when the band does
// not fit below half the rate.
std::optional<BandPassFilter> ButterworthBandPass(double sample_rate, double low, double high);
// From corner Hz on, unit gain at half the rate.
std::optional<AboveBandFilter> ButterworthHighPass(double sample_rate, double corner);
// Up to corner Hz, unit gain at DC.
std::optional<LowPassFilter> ButterworthLowPass(double sample_rate, double corner);
// The same with 8 poles.
std::optional<BelowBandFilter> ButterworthBelowBand(double sample_rate, double corner);

}  // namespace host
