// The tone's frequency and strength over each pixel's span, from the baseband:
// the phase turns from one sample to the next (z[n] times the conjugate of
// z[n-1]) summed over the pixel, so that each turn counts by the strength of
// the two samples it joins. A pixel's frequency is the sum's angle, its
// strength the sum's size a sample: where the signal fades, the strength
// falls with it and says how far the pixel can be trusted.
//
// Pixel j spans the input's samples [j x pitch, (j + 1) x pitch) from the
// first sample fed, the baseband's delay taken out; a turn that straddles two
// pixels is shared between them by the time it lies in each.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

struct TonePixel {
  float Hz;        // the tone's frequency, the band's middle at 0
  float Strength;  // the baseband's power over the pixel
};

class PixelSampler {
 public:
  // delay: the baseband's, in samples.
  PixelSampler(double sample_rate, double pitch, double delay);

  // Baseband samples, following on from those before.
  void Take(const std::complex<float>* samples, std::size_t count);
  // The pixels completed since the last call, in order.
  std::vector<TonePixel>& Done() { return done_; }
  // Pixels completed in all.
  std::uint64_t Completed() const { return next_pixel_; }

 private:
  void Add(std::complex<double> turn, double share);
  void Complete();

  double hz_a_radian_;
  double pitch_;
  double end_;  // of the pixel being summed, on the turns' time
  std::uint64_t next_pixel_ = 0;
  std::complex<double> sum_ = 0;
  double weight_ = 0;
  bool have_last_ = false;
  std::complex<float> last_ = 0;
  double turn_start_ = 0;  // where the next turn begins
  std::vector<TonePixel> done_;
};

}  // namespace host
