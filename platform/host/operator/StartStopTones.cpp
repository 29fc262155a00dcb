#include "platform/host/operator/StartStopTones.h"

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
// Through a fade: a weaker swing that still stands out of the noise (which
// leaves some 0.1 at each frequency), holding its phase with the window before.
constexpr double kLeastSteadyAmplitude = 0.3;
constexpr double kLeastSteadyShare = 0.1;
// A click of the discriminator in noise is one wild sample; it must not swamp a window.
constexpr float kPlaceLimit = 2;
// A plain tone heard as it was sent carries nearly all of the samples' power.
// Below the band, the card's filter (engaged while noise shows) takes 20 to
// 36 dB off it and leaves the noise in the band: then the tone still stands
// this far above the frequencies beside it (in power; at 10 dB some 25 dB),
// holds its phase from one window to the next within this (radians; at 10 dB
// it wanders by 0.2), where noise does not, and carries this share of the
// power (at 10 dB about 1 %; the steady skirts of phasing lines or a chart
// stay below 0.05 %, and no higher than what lies beside them).
constexpr double kPlainShare = 0.45;
constexpr double kAboveBeside = 20;
constexpr double kSteadyShare = 1e-3;
constexpr double kSteadyPhase = 0.6;
// The frequencies beside each tone, by their place in kBesideHz.
constexpr std::array<std::array<std::size_t, 2>, kStartStopHz.size()> kBesideOf = {
    {{0, 1}, {2, 3}, {1, 2}}};
// A sample value of the card is 1/128. Noise dithers a weaker tone, which still shows;
// silence does not.
constexpr double kLeastPlainAmplitude = 0.25 / 128;
// Of a weak tone's amplitude, what an earlier window carried when the tone was already there.
constexpr double kOnsetShare = 0.5;
// A place in the band, for a steady stretch: away from the middle, short of a click.
constexpr double kLeastInBand = 0.3, kMostInBand = 1.5;
constexpr double kSteadySide = 0.85;
// Rates up to this get a table of turns.
constexpr double kLargestTabledRate = 50000;

std::complex<double> TurnAt(double cycles) {
  return std::polar(1.0, -2 * std::numbers::pi * cycles);
}

}  // namespace

StartStopTones::StartStopTones(double sample_rate)
    : rate_(sample_rate),
      window_samples_(static_cast<std::uint64_t>(std::lround(sample_rate * kWindowSeconds))),
      sides_(kSteadySamples, 0) {
  if (sample_rate >= 1 && sample_rate <= kLargestTabledRate &&
      sample_rate == std::floor(sample_rate)) {
    turns_.resize(static_cast<std::size_t>(sample_rate));
    for (std::size_t k = 0; k < turns_.size(); ++k)
      turns_[k] = TurnAt(static_cast<double>(k) / rate_);
  }
}

void StartStopTones::TurnsAt(std::uint64_t index) {
  auto hz = [](std::size_t f) { return f < kTones ? kStartStopHz[f] : kBesideHz[f - kTones]; };
  if (turns_.empty()) {
    for (std::size_t f = 0; f < kFrequencies; ++f) turn_[f] = Turn(hz(f), index);
    return;
  }
  const std::uint64_t rate = turns_.size();
  if (!turns_known_ || index != next_turn_index_) {
    for (std::size_t f = 0; f < kFrequencies; ++f)
      remainders_[f] = static_cast<std::uint64_t>(hz(f)) * (index % rate) % rate;
    turns_known_ = true;
  }
  for (std::size_t f = 0; f < kFrequencies; ++f) {
    turn_[f] = turns_[remainders_[f]];
    remainders_[f] += static_cast<std::uint64_t>(hz(f));
    if (remainders_[f] >= rate) remainders_[f] -= rate;
  }
  next_turn_index_ = index + 1;
}

std::complex<double> StartStopTones::Turn(int hz, std::uint64_t index) const {
  // Below 2^53 the product is exact as a double, so fmod finds the same remainder.
  if (!turns_.empty() && index < (std::uint64_t{1} << 40))
    return turns_[(static_cast<std::uint64_t>(hz) * index) % turns_.size()];
  return TurnAt(std::fmod(hz * static_cast<double>(index), rate_) / rate_);
}

void StartStopTones::ForgetPhases() {
  last_phase_.fill(std::nullopt);
  last_step_.fill(std::nullopt);
  standing_.fill(0);
  for (auto& amplitudes : earlier_amplitudes_) amplitudes.fill(0);
  last_swing_.fill(std::nullopt);
}

std::optional<int> StartStopTones::Heard() const {
  if (run_ && run_->Held) return run_->Hz;
  return std::nullopt;
}

std::optional<StartStopTones::Event> StartStopTones::Take(std::uint64_t index, std::uint8_t sample,
                                                          float place) {
  std::optional<Event> event;
  // Windows fall at fixed indices, so the judgement does not depend on how
  // the samples are handed in.
  const std::uint64_t start = index - index % window_samples_;
  if (!window_open_ || start != window_start_) {
    if (window_open_) event = EndWindow(window_start_ + window_samples_);
    // A window that heard nothing breaks the phase's steadiness.
    if (window_open_ && start != window_start_ + window_samples_) ForgetPhases();
    window_ = Window{};
    window_start_ = start;
    window_open_ = true;
  }
  Steadiness(place);
  if (std::isnan(place)) return event;
  const double v = std::clamp(place, -kPlaceLimit, kPlaceLimit);
  const double x = (static_cast<int>(sample) - 128) / 128.0;
  ++window_.Samples;
  window_.Sum += v;
  window_.Squares += v * v;
  window_.RawSum += x;
  window_.RawSquares += x * x;
  TurnsAt(index);
  for (std::size_t t = 0; t < kTones; ++t) {
    const std::complex<double> turn = turn_[t];
    window_.Spectrum[t] += v * turn;
    window_.Raw[t] += x * turn;
    window_.Ones[t] += turn;
  }
  for (std::size_t b = 0; b < kBeside; ++b) window_.Beside[b] += x * turn_[kTones + b];
  return event;
}

void StartStopTones::Steadiness(float place) {
  signed char side = 0;
  if (!std::isnan(place) && std::fabs(place) >= kLeastInBand && std::fabs(place) <= kMostInBand)
    side = place > 0 ? 1 : -1;
  const signed char dropped = sides_[next_side_];
  upper_ -= dropped > 0, lower_ -= dropped < 0;
  sides_[next_side_] = side;
  upper_ += side > 0, lower_ += side < 0;
  next_side_ = (next_side_ + 1) % sides_.size();
  const int least = static_cast<int>(std::ceil(kSteadySide * kSteadySamples));
  if (upper_ >= least || lower_ >= least) steady_since_hit_ = true;
}

std::optional<StartStopTones::Judgement> StartStopTones::Judge(const Window& window) {
  if (static_cast<std::uint64_t>(window.Samples) * 2 < window_samples_) {
    ForgetPhases();
    return std::nullopt;
  }
  // Both are judged, so that the plain tones' phases carry on from window to window.
  const std::optional<Judgement> plain = JudgePlain(window);
  if (const std::optional<Judgement> alternation = JudgeAlternation(window)) return alternation;
  return plain;
}

std::optional<StartStopTones::Judgement> StartStopTones::JudgeAlternation(const Window& window) {
  const double n = window.Samples;
  const double mean = window.Sum / n;
  const double variance = window.Squares / n - mean * mean;
  std::array<std::complex<double>, kTones> swing{};
  double best = 0;
  std::size_t best_tone = 0;
  for (std::size_t t = 0; t < kTones; ++t) {
    // The window's mean taken out, as far as it leaks into this frequency.
    swing[t] = 2.0 * (window.Spectrum[t] - mean * window.Ones[t]) / n;
    if (std::abs(swing[t]) > best) best = std::abs(swing[t]), best_tone = t;
  }
  const std::optional<std::complex<double>> before = last_swing_[best_tone];
  last_swing_.fill(std::nullopt);
  if (std::fabs(mean) > kMostOffCentre) return std::nullopt;
  const double share = variance > 0 ? best * best / 2 / variance : 0;
  if (best >= kLeastAmplitude && share >= kLeastShare) {
    last_swing_[best_tone] = swing[best_tone];
    return Judgement{kStartStopHz[best_tone], false, 1};
  }
  if (best < kLeastSteadyAmplitude || share < kLeastSteadyShare) return std::nullopt;
  // Through a fade the swing shrinks into the noise; the sender's alternation
  // still keeps its phase from one window to the next, where noise does not.
  last_swing_[best_tone] = swing[best_tone];
  if (!before) return std::nullopt;
  const double step = std::fabs(std::arg(swing[best_tone] / *before));
  if (step > kSteadyPhase) return std::nullopt;
  // The window before held it too.
  return Judgement{kStartStopHz[best_tone], false, 2};
}

std::optional<StartStopTones::Judgement> StartStopTones::JudgePlain(const Window& window) {
  const double n = window.Samples;
  const double mean = window.RawSum / n;
  const double power = window.RawSquares / n - mean * mean;
  std::optional<Judgement> heard;
  double best_share = 0;
  for (std::size_t t = 0; t < kTones; ++t) {
    const std::complex<double> tone = window.Raw[t] - mean * window.Ones[t];
    const double amplitude = 2 * std::abs(tone) / n;
    const double share = power > 0 ? amplitude * amplitude / 2 / power : 0;
    const double phase = std::arg(tone);
    std::optional<double> step;
    if (last_phase_[t]) step = std::remainder(phase - *last_phase_[t], 2 * std::numbers::pi);
    const bool steady =
        step && last_step_[t] &&
        std::fabs(std::remainder(*step - *last_step_[t], 2 * std::numbers::pi)) <= kSteadyPhase;
    last_phase_[t] = phase;
    last_step_[t] = step;
    // Windows on end before this one that carried the tone near its strength
    // now: where a weak tone began, though the first of them may not have
    // stood out (the filter rings as the tone starts).
    int carried = 1;
    while (carried < 3 && earlier_amplitudes_[t][carried - 1] >= kOnsetShare * amplitude) ++carried;
    earlier_amplitudes_[t][1] = earlier_amplitudes_[t][0];
    earlier_amplitudes_[t][0] = amplitude;
    if (amplitude < kLeastPlainAmplitude) {
      standing_[t] = 0;
      continue;
    }
    const double beside =
        (std::norm(window.Beside[kBesideOf[t][0]]) + std::norm(window.Beside[kBesideOf[t][1]])) / 2;
    const bool stands_out = std::norm(tone) >= kAboveBeside * beside;
    const bool standing = stands_out && share >= kSteadyShare;
    standing_[t] = standing ? standing_[t] + 1 : 0;
    // A steady phase takes three windows to show: the tone held in those of
    // them that carried it.
    const bool strong = share >= kPlainShare;
    if ((strong || (steady && standing)) && share > best_share)
      heard = Judgement{kStartStopHz[t], true, strong ? 1 : carried}, best_share = share;
  }
  return heard;
}

std::optional<StartStopTones::Event> StartStopTones::EndWindow(std::uint64_t end) {
  const auto lapse =
      static_cast<std::uint64_t>((steady_since_hit_ ? kLapseSeconds : kFadeSeconds) * rate_);
  const std::optional<Judgement> judged = Judge(window_);
  std::optional<Event> event;
  const bool lapsed = run_ && window_start_ > run_->LastHit + lapse;
  // Another tone ends the run once it has held a few windows since the run's
  // last: a single window misjudged in a fade is a lapse.
  const bool other = run_ && judged && judged->Hz != run_->Hz;
  if (run_) run_->Others = other ? run_->Others + 1 : judged ? 0 : run_->Others;
  const bool replaced = other && run_->Others >= kOtherWindows;
  if (run_ && (lapsed || replaced)) {
    if (run_->Held) event = Event{Event::kEnded, run_->Hz, run_->Plain, run_->Began, run_->LastHit};
    run_.reset();
  }
  if (!judged || (run_ && other)) return event;
  if (!run_) {
    const int windows = replaced ? std::max(judged->Windows, kOtherWindows) : judged->Windows;
    const std::uint64_t back = static_cast<std::uint64_t>(windows - 1) * window_samples_;
    const std::uint64_t began = window_start_ >= back ? window_start_ - back : 0;
    run_ = Run{judged->Hz, judged->Plain, began, end, 0, windows - 1, false};
  }
  run_->LastHit = end;
  steady_since_hit_ = false;
  run_->Windows = static_cast<int>((end - run_->Began) / window_samples_);
  ++run_->Hits;
  const bool long_enough = run_->LastHit - run_->Began >= kHeldSeconds * rate_;
  if (!run_->Held && long_enough && run_->Hits >= kHoldingShare * run_->Windows) {
    run_->Held = true;
    event = Event{Event::kHeld, run_->Hz, run_->Plain, run_->Began, run_->LastHit};
  }
  return event;
}

}  // namespace host
