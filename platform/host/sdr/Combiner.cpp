#include "platform/host/sdr/Combiner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace host {

Combiner::Combiner(std::size_t copies, double rate, double centre_hz)
    : waiting_(copies), previous_(copies), step_(2 * std::numbers::pi * centre_hz / rate) {}

void Combiner::Feed(const std::vector<const std::vector<std::complex<float>>*>& blocks,
                    std::vector<float>& out) {
  std::size_t ready = SIZE_MAX;
  for (std::size_t c = 0; c < waiting_.size(); ++c) {
    waiting_[c].insert(waiting_[c].end(), blocks[c]->begin(), blocks[c]->end());
    ready = std::min(ready, waiting_[c].size());
  }
  const double copies = static_cast<double>(waiting_.size());
  for (std::size_t n = 0; n < ready; ++n) {
    std::complex<double> steps = 0;
    double power = 0;
    for (std::size_t c = 0; c < waiting_.size(); ++c) {
      const std::complex<float> sample = waiting_[c][n];
      steps += std::complex<double>(sample * std::conj(previous_[c]));
      power += std::norm(sample);
      previous_[c] = sample;
    }
    phase_ += step_ + (steps == 0.0 ? 0.0 : std::arg(steps));
    if (phase_ > std::numbers::pi) phase_ -= 2 * std::numbers::pi;
    out.push_back(static_cast<float>(std::sqrt(power / copies) * std::cos(phase_)));
  }
  for (auto& waiting : waiting_)
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(ready));
}

}  // namespace host
