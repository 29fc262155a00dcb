#include "platform/host/BandFilters.h"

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

}  // namespace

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

std::optional<LowPassFilter> ButterworthLowPass(double sample_rate, double corner) {
  if (!(corner > 0 && corner < 0.5 * sample_rate)) return std::nullopt;
  const double wc = PreWarp(corner, sample_rate);
  std::array<Biquad, 2> sections;
  for (int k = 0; k < 2; ++k) {
    // The prototype's pole scaled to the corner; both zeros at half the rate.
    sections[k] = Section(wc * PrototypePole(k, 4), sample_rate, 1, 2, 1);
    sections[k].Scale(1 / sections[k].GainAt(0));
  }
  return LowPassFilter(sections);
}

}  // namespace host
