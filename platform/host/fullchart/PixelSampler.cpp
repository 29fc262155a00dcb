#include "platform/host/fullchart/PixelSampler.h"

#include <cmath>

namespace host {

PixelSampler::PixelSampler(double sample_rate, double pitch, double delay)
    : hz_a_radian_(sample_rate / (2 * M_PI)), pitch_(pitch) {
  // The turn from baseband sample n-1 to n stands for the input's samples
  // n-1-delay to n-delay: on the turns' time it spans [n, n+1) once the first
  // pixel begins at delay + 1.
  end_ = delay + 1 + pitch_;
  turn_start_ = 0;
}

void PixelSampler::Take(const std::complex<float>* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::complex<float> z = samples[i];
    if (!have_last_) {
      have_last_ = true;
      last_ = z;
      turn_start_ = 1;
      continue;
    }
    const std::complex<double> turn =
        std::complex<double>(z) * std::conj(std::complex<double>(last_));
    last_ = z;
    // The turn covers [turn_start_, turn_start_ + 1) on the turns' time.
    double from = turn_start_;
    const double to = turn_start_ + 1;
    turn_start_ = to;
    const double first = end_ - pitch_;
    if (to <= first) continue;  // before the first pixel
    if (from < first) from = first;
    while (to > end_) {
      Add(turn, end_ - from);
      from = end_;
      Complete();
    }
    Add(turn, to - from);
  }
}

void PixelSampler::Add(std::complex<double> turn, double share) {
  if (share <= 0) return;
  sum_ += turn * share;
  weight_ += share;
}

void PixelSampler::Complete() {
  const double size = std::abs(sum_);
  TonePixel pixel;
  pixel.Hz = size > 0 ? static_cast<float>(std::arg(sum_) * hz_a_radian_) : 0.0f;
  pixel.Strength = weight_ > 0 ? static_cast<float>(size / weight_) : 0.0f;
  done_.push_back(pixel);
  ++next_pixel_;
  sum_ = 0;
  weight_ = 0;
  end_ += pitch_;
}

}  // namespace host
