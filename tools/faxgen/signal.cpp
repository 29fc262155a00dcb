#include "tools/faxgen/signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/faxgen/levels.h"

namespace faxgen {

FaxSignal::FaxSignal(LevelPicture picture, const SignalOptions& options)
    : picture_(std::move(picture)), options_(options), random_state_(options.seed) {
  for (int level = 0; level < kLevelCount; ++level)
    level_hz_[level] = LevelFrequency(options.broadcast ? kLevelCount - 1 - level : level,
                                      options.lower_hz, options.upper_hz);

  const std::int64_t rate = options.sample_rate;
  start_samples_ = options.start_tone ? kToneSeconds * rate : 0;
  lines_ = options.phasing_lines + static_cast<std::int64_t>(picture_.height) * options.repeat;
  // A sample advances the line clock by lpm x 1e6 steps, a line takes 60 x rate x (1e6 + ppm):
  // whole numbers keep the lines from drifting when a line is not a whole number of samples.
  line_period_ = std::int64_t{60} * rate * (kPpmScale + options.line_ppm);
  const std::int64_t step = std::int64_t{options.lines_per_minute} * kPpmScale;
  // Lines keep their exact period; the last one ends on the next whole sample.
  line_samples_ = (lines_ * line_period_ + step - 1) / step;
  total_samples_ = start_samples_ + line_samples_ + (options.stop_tone ? kToneSeconds * rate : 0);

  // Tone power A^2/2 over noise power sigma^2.
  const double sigma_per_amplitude =
      options.snr_db ? std::pow(10.0, -*options.snr_db / 20.0) / std::sqrt(2.0) : 0.0;
  if (options.level_dbfs)
    amplitude_ = std::pow(10.0, *options.level_dbfs / 20.0);
  else if (options.snr_db)
    amplitude_ = std::min(kCleanPeak, kNoisyPeak / (1.0 + 4.0 * sigma_per_amplitude));
  noise_sigma_ = amplitude_ * sigma_per_amplitude;
}

double FaxSignal::Alternation(std::int64_t n, int hz) const {
  if (options_.plain_tones) return hz;
  // Half periods counted in whole numbers, so the alternation keeps its rate over the whole tone.
  const std::int64_t half_periods = 2 * n * hz / options_.sample_rate;
  return half_periods % 2 == 0 ? options_.lower_hz : options_.upper_hz;
}

double FaxSignal::FrequencyAt(std::int64_t n) const {
  if (n < start_samples_) return Alternation(n, options_.start_tone_hz);
  const std::int64_t m = n - start_samples_;
  if (m >= line_samples_) return Alternation(m - line_samples_, kStopToneHz);
  const std::int64_t period = line_period_;
  const std::int64_t clock = m * options_.lines_per_minute * kPpmScale;
  const std::int64_t line = clock / period;
  const std::int64_t within = clock % period;
  if (line < options_.phasing_lines)
    return level_hz_[InPulse(within, period) ? kLevelCount - 1 : 0];
  // The picture's width spans the whole line period.
  const auto row = static_cast<int>((line - options_.phasing_lines) / options_.repeat);
  const auto column = static_cast<int>(within * picture_.width / period);
  return level_hz_[picture_.At(column, row)];
}

bool FaxSignal::InPulse(std::int64_t within, std::int64_t period) const {
  switch (options_.pulse_at) {
    case PulseAt::kCentre:
      return 2 * within * kPhasingPulseDivisor < period ||
             2 * (period - within) * kPhasingPulseDivisor <= period;
    case PulseAt::kTrailing:
      return (period - within) * kPhasingPulseDivisor <= period;
    case PulseAt::kLeading:
      break;
  }
  return within * kPhasingPulseDivisor < period;
}

// splitmix64 and Box-Muller rather than <random>'s distributions, whose output each standard
// library chooses for itself: the same seed gives the same noise with any compiler.
double FaxSignal::NextGaussian() {
  if (spare_gaussian_) {
    const double value = *spare_gaussian_;
    spare_gaussian_.reset();
    return value;
  }
  auto next_uniform = [this] {
    std::uint64_t z = (random_state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;  // 0 <= u < 1
  };
  const double radius = std::sqrt(-2.0 * std::log(1.0 - next_uniform()));
  const double angle = 2.0 * std::numbers::pi * next_uniform();
  spare_gaussian_ = radius * std::sin(angle);
  return radius * std::cos(angle);
}

std::size_t FaxSignal::Render(std::span<float> out) {
  const auto count =
      static_cast<std::size_t>(std::min<std::int64_t>(out.size(), total_samples_ - next_));
  for (std::size_t i = 0; i < count; ++i, ++next_) {
    double sample = amplitude_ * std::sin(2.0 * std::numbers::pi * phase_);
    phase_ += FrequencyAt(next_) / options_.sample_rate;
    phase_ -= std::floor(phase_);
    if (noise_sigma_ > 0.0) sample += noise_sigma_ * NextGaussian();
    if (sample > 1.0 || sample < -1.0) {
      sample = std::clamp(sample, -1.0, 1.0);
      ++clipped_;
    }
    out[i] = static_cast<float>(sample);
  }
  return count;
}

std::vector<float> RenderAll(FaxSignal& signal) {
  std::vector<float> samples(static_cast<std::size_t>(signal.total_samples()));
  signal.Render(samples);
  return samples;
}

}  // namespace faxgen
