#include "platform/host/card/InputGain.h"

#include <algorithm>
#include <cmath>

#include "platform/host/card/SampleBlocks.h"

namespace host {

namespace {

double FromDb(double db) {
  return std::pow(10.0, db / 20);
}

}  // namespace

InputGain::InputGain(GainSetting setting)
    : mode_(setting.Mode),
      gain_(setting.Mode == GainMode::kFixed ? FromDb(setting.Db) : 1.0),
      next_gain_(gain_) {}

double InputGain::GainDb() const {
  return 20 * std::log10(gain_);
}

void InputGain::Apply(float* samples, std::size_t count) {
  if (mode_ == GainMode::kOff) return;
  if (mode_ == GainMode::kFixed) {
    for (std::size_t n = 0; n < count; ++n) samples[n] = static_cast<float>(gain_ * samples[n]);
    return;
  }
  while (count > 0) {
    const std::size_t run = std::min(count, kBlockSamples - in_block_);
    if (!ApplySteady(samples, run)) ApplyStepping(samples, run);
    samples += run;
    count -= run;
    in_block_ += run;
    if (in_block_ == kBlockSamples) EndBlock();
  }
}

// Mostly the gain holds and no sample leaps past the headroom: then every
// sample is just multiplied, a whole run at a time. The largest product is the
// gain times the largest sample, rounding and all.
bool InputGain::ApplySteady(float* samples, std::size_t count) {
  if (next_gain_ != gain_) return false;
  const float peak = PeakSize(samples, count);
  if (gain_ * peak > 1.0) return false;
  block_peak_ = std::max(block_peak_, peak);
  previous_ = samples[count - 1];
  if (gain_ != 1.0)
    for (std::size_t n = 0; n < count; ++n) samples[n] = static_cast<float>(gain_ * samples[n]);
  return true;
}

void InputGain::ApplyStepping(float* samples, std::size_t count) {
  double gain = gain_;
  float previous = previous_, peak = block_peak_;
  for (std::size_t n = 0; n < count; ++n) {
    const float sample = samples[n], size = std::fabs(sample);
    peak = std::max(peak, size);
    if (next_gain_ != gain && (previous < 0) == (sample < 0)) gain = next_gain_;
    previous = sample;
    double out = gain * sample;
    if (std::fabs(out) > 1.0) {
      // A leap past the headroom: the 8-bit sample must not clip.
      gain = 1.0 / size;
      next_gain_ = std::min(next_gain_, gain);
      out = std::clamp(gain * sample, -1.0, 1.0);
    }
    samples[n] = static_cast<float>(out);
  }
  gain_ = gain, previous_ = previous, block_peak_ = peak;
}

void InputGain::EndBlock() {
  in_block_ = 0;
  peaks_[next_peak_] = block_peak_;
  next_peak_ = (next_peak_ + 1) % kHeldBlocks;
  block_peak_ = 0;
  const double level = *std::max_element(peaks_.begin(), peaks_.end());
  if (level <= 0) return;  // silence tells nothing about the level
  const double level_db = 20 * std::log10(gain_ * level);
  if (level_db < kQuietDbfs || level_db > kHotDbfs) adjusting_ = true;
  if (std::fabs(level_db - kTargetDbfs) <= kSettledDb) adjusting_ = false;
  if (!adjusting_) return;
  const double wanted_db =
      std::clamp(kTargetDbfs - 20 * std::log10(level), kLowestGainDb, kHighestGainDb);
  const double step = std::clamp(wanted_db - GainDb(), -kStepDb, kStepDb);
  next_gain_ = gain_ * FromDb(step);
}

}  // namespace host
