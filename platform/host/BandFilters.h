// Butterworth filters as cascades of second-order sections, designed by the
// bilinear transform with pre-warped edges: causal, cheap per sample, and the
// same output for the same input on every run.
#pragma once

#include <vector>

namespace host {

// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, in transposed direct form II.
class Biquad {
 public:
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

 private:
  double b0_, b1_, b2_, a1_, a2_;
  double s1_ = 0, s2_ = 0;
};

class FilterCascade {
 public:
  FilterCascade() = default;
  explicit FilterCascade(std::vector<Biquad> sections) : sections_(std::move(sections)) {}
  double Filter(double x) {
    for (Biquad& section : sections_) x = section.Filter(x);
    return x;
  }
  double GainAt(double cycles_per_sample) const;
  bool Empty() const { return sections_.empty(); }

 private:
  std::vector<Biquad> sections_;
};

// Band-pass from low to high Hz with poles poles (a multiple of 4), unit gain at
// the band's centre. Empty when the band does not fit below half the rate.
FilterCascade ButterworthBandPass(double sample_rate, double low, double high, int poles);
// High-pass from corner Hz with poles poles (even), unit gain at half the rate.
FilterCascade ButterworthHighPass(double sample_rate, double corner, int poles);

}  // namespace host
