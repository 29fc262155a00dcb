/*
 * Merges the basebands of several copies into one tone of constant amplitude. Feed queues each
 * copy's samples, sums the copies' sample-to-sample rotations and advances a single running phase
 * by the sum's angle. SetOffset and SetWeight change how a copy enters that sum from the next Feed
 * on.
 */
#include "platform/host/sdr/Combiner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace host {

Combiner::Combiner(std::size_t copies, double rate, double centre_hz, double level)
    : waiting_(copies),
      previous_(copies),
      back_(copies, 1.0),
      weight_(copies, 1.0),
      strongest_(copies, 0),
      rate_(rate),
      level_(level),
      step_(2 * std::numbers::pi * centre_hz / rate) {}

void Combiner::SetOffset(std::size_t copy, double hz) {
  // A copy hz too high turns too far each sample and is turned back: 300 Hz at a rate of 12000 is
  // 9 degrees a sample.
  back_[copy] = std::polar(1.0, -2 * std::numbers::pi * hz / rate_);
}

std::vector<double> Combiner::StrongestShares() const {
  std::vector<double> shares;
  for (std::uint64_t count : strongest_)
    shares.push_back(samples_ ? static_cast<double>(count) / static_cast<double>(samples_) : 0);
  return shares;
}

void Combiner::Feed(const std::vector<const std::vector<std::complex<float>>*>& blocks,
                    std::vector<float>& out) {
  std::size_t ready = SIZE_MAX;
  for (std::size_t c = 0; c < waiting_.size(); ++c) {
    waiting_[c].insert(waiting_[c].end(), blocks[c]->begin(), blocks[c]->end());
    ready = std::min(ready, waiting_[c].size());
  }
  for (std::size_t n = 0; n < ready; ++n) {
    std::complex<double> steps = 0;
    double strongest = -1;
    std::size_t strongest_copy = 0;
    for (std::size_t c = 0; c < waiting_.size(); ++c) {
      const std::complex<float> sample = waiting_[c][n];
      steps += std::complex<double>(sample * std::conj(previous_[c])) * back_[c] * weight_[c];
      const double copy_power = std::norm(sample);
      // Weights play no part here: a copy of weight 0 can still be strongest, and a tie goes to
      // the lower index.
      if (copy_power > strongest) strongest = copy_power, strongest_copy = c;
      previous_[c] = sample;
    }
    ++strongest_[strongest_copy];
    ++samples_;
    phase_ += step_ + (steps == 0.0 ? 0.0 : std::arg(steps));
    if (phase_ > std::numbers::pi) phase_ -= 2 * std::numbers::pi;
    // A limiter's output, as an FM receiver's: the tones' frequency is all
    // the chart is made of.
    out.push_back(static_cast<float>(level_ * std::cos(phase_)));
  }
  // What a longer block brought beyond ready stays queued for the next call.
  for (auto& waiting : waiting_)
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(ready));
}

}  // namespace host
