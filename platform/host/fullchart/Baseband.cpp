#include "platform/host/fullchart/Baseband.h"

#include <algorithm>
#include <cmath>
#include <complex>
// liquid-dsp takes std::complex when a C++ program includes it after <complex>.
#include <liquid/liquid.h>

namespace host {

namespace {

// Enough for the noise beyond the band to lie well under the 8-bit input's own.
constexpr float kStopBandDb = 60;

}  // namespace

struct Baseband::Liquid {
  nco_crcf Oscillator;
  firfilt_crcf LowPass;
};

Baseband::Baseband(double sample_rate, double middle_hz, double half_width_hz, double transition_hz)
    : liquid_(new Liquid) {
  // A Kaiser window's length for its transition and stop band (Kaiser's rule),
  // odd so that the delay is whole samples.
  const double width = transition_hz / sample_rate;
  taps_ = static_cast<unsigned>(std::ceil((kStopBandDb - 7.95) / (14.36 * width))) | 1u;
  liquid_->Oscillator = nco_crcf_create(LIQUID_NCO);
  nco_crcf_set_frequency(liquid_->Oscillator,
                         static_cast<float>(2 * M_PI * middle_hz / sample_rate));
  const double cutoff = (half_width_hz + transition_hz / 2) / sample_rate;
  std::vector<float> taps(taps_);
  liquid_firdes_kaiser(taps_, static_cast<float>(std::min(cutoff, 0.49)), kStopBandDb, 0,
                       taps.data());
  // Unity gain at the middle of the band: the tone's strength reads the same
  // whatever the filter's length.
  float sum = 0;
  for (float tap : taps) sum += tap;
  for (float& tap : taps) tap /= sum;
  liquid_->LowPass = firfilt_crcf_create(taps.data(), taps_);
}

Baseband::~Baseband() {
  firfilt_crcf_destroy(liquid_->LowPass);
  nco_crcf_destroy(liquid_->Oscillator);
  delete liquid_;
}

void Baseband::Process(const float* samples, std::size_t count,
                       std::vector<std::complex<float>>& out) {
  mixed_.resize(count);
  for (std::size_t i = 0; i < count; ++i) mixed_[i] = {samples[i], 0};
  out.resize(count);
  const auto n = static_cast<unsigned>(count);
  nco_crcf_mix_block_down(liquid_->Oscillator, mixed_.data(), mixed_.data(), n);
  firfilt_crcf_execute_block(liquid_->LowPass, mixed_.data(), n, out.data());
}

}  // namespace host
