// Where the picture tone stands in the fax band, sample by sample, for the
// operator: the card's 8-bit samples mixed down to the band's middle,
// low-passed, and the phase step from one sample to the next. -1 is the lower
// bound, +1 the upper, 0 the middle. Unlike the receiver's zero crossings this
// gives a value for every sample, so tones and pulses can be timed to a sample.
#pragma once

#include <complex>
#include <cstdint>

#include "platform/host/card/BandFilters.h"
#include "platform/host/card/FaxBand.h"

namespace host {

class BandDiscriminator {
 public:
  // Samples after a restart whose value still leans on what came before.
  static constexpr int kSettlingSamples = 12;

  BandDiscriminator(double sample_rate, FaxBand band);

  // The sample's place in the band; NaN while the filter settles.
  float Take(std::uint8_t sample);
  // The next sample does not follow the last one (samples went unheard).
  void Restart() { settling_ = kSettlingSamples; }

  // Samples by which a step of the tone shows late.
  double Delay() const { return delay_; }

 private:
  double cycles_to_place_;  // radians of phase step per sample -> place in the band
  std::complex<double> step_, oscillator_{1, 0};
  LowPassFilter in_phase_, quadrature_;
  std::complex<double> previous_{0, 0};
  int settling_ = kSettlingSamples;
  int until_normalised_ = 0;
  double delay_ = 0;
};

}  // namespace host
