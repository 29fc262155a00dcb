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

double FilterCascade::GainAt(double cycles_per_sample) const {
  double gain = 1;
  for (const Biquad& section : sections_) gain *= section.GainAt(cycles_per_sample);
  return gain;
}

FilterCascade ButterworthBandPass(double sample_rate, double low, double high, int poles) {
  if (!(low > 0 && high > low && high < 0.5 * sample_rate) || poles % 4 != 0) return {};
  const double w1 = PreWarp(low, sample_rate), w2 = PreWarp(high, sample_rate);
  const double centre = std::sqrt(w1 * w2), width = w2 - w1;
  std::vector<Biquad> sections;
  // Each prototype pole p becomes two band-pass poles, the roots of
  // s^2 - p B s + W0^2; each section takes one of them with its conjugate, a
  // zero at DC and one at half the rate.
  for (int k = 0; k < poles / 4; ++k) {
    const Complex half = PrototypePole(k, poles / 2) * width / 2.0;
    const Complex root = std::sqrt(half * half - centre * centre);
    for (const Complex s : {half + root, half - root})
      sections.push_back(Section(s, sample_rate, 1, 0, -1));
  }
  FilterCascade cascade(sections);
  const double at_centre = 2 * std::atan(centre / (2 * sample_rate)) / (2 * std::numbers::pi);
  const double share =
      std::pow(cascade.GainAt(at_centre), -1.0 / static_cast<double>(sections.size()));
  for (Biquad& section : sections) section.Scale(share);
  return FilterCascade(std::move(sections));
}

FilterCascade ButterworthHighPass(double sample_rate, double corner, int poles) {
  if (!(corner > 0 && corner < 0.5 * sample_rate) || poles % 2 != 0 || poles == 0) return {};
  const double wc = PreWarp(corner, sample_rate);
  std::vector<Biquad> sections;
  for (int k = 0; k < poles / 2; ++k) {
    // The low-pass prototype's pole p moves to wc / p; both zeros sit at DC.
    Biquad section = Section(wc / PrototypePole(k, poles), sample_rate, 1, -2, 1);
    section.Scale(1 / section.GainAt(0.5));
    sections.push_back(section);
  }
  return FilterCascade(std::move(sections));
}

}  // namespace host
