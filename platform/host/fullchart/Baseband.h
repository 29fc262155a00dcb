// The fax band brought down to a complex baseband: the real input mixed with
// the band's middle and low-passed, so what is left is the tone's analytic
// signal around 0 Hz, with the noise outside the band taken away. liquid-dsp's
// oscillator and Kaiser-window FIR do the work.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace host {

class Baseband {
 public:
  // half_width_hz: what the low-pass keeps on either side of the middle;
  // transition_hz: how fast it falls off beyond.
  Baseband(double sample_rate, double middle_hz, double half_width_hz, double transition_hz);
  ~Baseband();
  Baseband(const Baseband&) = delete;
  Baseband& operator=(const Baseband&) = delete;

  // out gets one baseband sample for each input sample.
  void Process(const float* samples, std::size_t count, std::vector<std::complex<float>>& out);
  // Samples from an input sample to the output sample that stands for it.
  double Delay() const { return static_cast<double>(taps_ - 1) / 2; }
  unsigned Taps() const { return taps_; }

 private:
  struct Liquid;
  Liquid* liquid_;
  unsigned taps_;
  std::vector<std::complex<float>> mixed_;
};

}  // namespace host
