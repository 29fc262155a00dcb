#include "platform/host/operator/ToneAlternation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace host {

namespace {

// A clean alternation between the bounds swings the place from -1 to +1: its
// fundamental has an amplitude of about 4/pi and carries 80 % of the variance.
// Picture lines, phasing, steady tones, silence and noise stay far below these.
constexpr double kLeastAmplitude = 0.55;
constexpr double kLeastShare = 0.45;
constexpr double kMostOffCentre = 0.35;
// A click of the discriminator in noise is one wild sample; it must not swamp a window.
constexpr float kPlaceLimit = 2;
// Rates up to this get a table of turns.
constexpr double kLargestTabledRate = 50000;

std::complex<double> TurnAt(double cycles) {
  return std::polar(1.0, -2 * std::numbers::pi * cycles);
}

}  // namespace

ToneAlternation::ToneAlternation(double sample_rate)
    : rate_(sample_rate),
      window_samples_(static_cast<std::uint64_t>(std::lround(sample_rate * kWindowSeconds))) {
  if (sample_rate >= 1 && sample_rate <= kLargestTabledRate &&
      sample_rate == std::floor(sample_rate)) {
    turns_.resize(static_cast<std::size_t>(sample_rate));
    for (std::size_t k = 0; k < turns_.size(); ++k)
      turns_[k] = TurnAt(static_cast<double>(k) / rate_);
  }
}

std::complex<double> ToneAlternation::Turn(int hz, std::uint64_t index) const {
  // Below 2^53 the product is exact as a double, so fmod finds the same remainder.
  if (!turns_.empty() && index < (std::uint64_t{1} << 40))
    return turns_[(static_cast<std::uint64_t>(hz) * index) % turns_.size()];
  return TurnAt(std::fmod(hz * static_cast<double>(index), rate_) / rate_);
}

std::optional<int> ToneAlternation::Heard() const {
  if (run_ && run_->Held) return run_->Hz;
  return std::nullopt;
}

std::optional<ToneAlternation::Event> ToneAlternation::Take(std::uint64_t index, float place) {
  std::optional<Event> event;
  // Windows fall at fixed indices, so the judgement does not depend on how
  // the samples are handed in.
  const std::uint64_t start = index - index % window_samples_;
  if (!window_open_ || start != window_start_) {
    if (window_open_) event = EndWindow(window_start_ + window_samples_);
    window_ = Window{};
    window_start_ = start;
    window_open_ = true;
  }
  if (std::isnan(place)) return event;
  const double v = std::clamp(place, -kPlaceLimit, kPlaceLimit);
  ++window_.Samples;
  window_.Sum += v;
  window_.Squares += v * v;
  for (std::size_t t = 0; t < kAlternationHz.size(); ++t) {
    const std::complex<double> turn = Turn(kAlternationHz[t], index);
    window_.Spectrum[t] += v * turn;
    window_.Ones[t] += turn;
  }
  return event;
}

std::optional<int> ToneAlternation::Judge(const Window& window) const {
  if (static_cast<std::uint64_t>(window.Samples) * 2 < window_samples_) return std::nullopt;
  const double n = window.Samples;
  const double mean = window.Sum / n;
  const double variance = window.Squares / n - mean * mean;
  if (std::fabs(mean) > kMostOffCentre) return std::nullopt;
  double best = 0;
  std::size_t best_tone = 0;
  for (std::size_t t = 0; t < kAlternationHz.size(); ++t) {
    // The window's mean taken out, as far as it leaks into this frequency.
    const double amplitude = 2 * std::abs(window.Spectrum[t] - mean * window.Ones[t]) / n;
    if (amplitude > best) best = amplitude, best_tone = t;
  }
  if (best < kLeastAmplitude || best * best / 2 < kLeastShare * variance) return std::nullopt;
  return kAlternationHz[best_tone];
}

std::optional<ToneAlternation::Event> ToneAlternation::EndWindow(std::uint64_t end) {
  const auto lapse = static_cast<std::uint64_t>(kLapseSeconds * rate_);
  const std::optional<int> hz = Judge(window_);
  std::optional<Event> event;
  const bool lapsed = run_ && window_start_ > run_->LastHit + lapse;
  if (run_ && (lapsed || (hz && *hz != run_->Hz))) {
    if (run_->Held) event = Event{Event::kEnded, run_->Hz, run_->Began, run_->LastHit};
    run_.reset();
  }
  if (!hz) return event;
  if (!run_) run_ = Run{*hz, window_start_, end, 0, 0, false};
  run_->LastHit = end;
  run_->Windows = static_cast<int>((end - run_->Began) / window_samples_);
  ++run_->Hits;
  const bool long_enough = run_->LastHit - run_->Began >= kHeldSeconds * rate_;
  if (!run_->Held && long_enough && run_->Hits >= kHoldingShare * run_->Windows) {
    run_->Held = true;
    event = Event{Event::kHeld, run_->Hz, run_->Began, run_->LastHit};
  }
  return event;
}

}  // namespace host
