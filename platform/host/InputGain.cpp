/*
 * Scales samples one at a time by no gain, a fixed gain or a gain that follows the level. In
 * automatic mode Apply gathers the peak of each block before any gain, and EndBlock judges the
 * largest of the held peaks and prepares next_gain_ for Apply to take over. A sample that would
 * pass full scale lowers the gain at once.
 */
#include "platform/host/InputGain.h"

#include <algorithm>
#include <cmath>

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

float InputGain::Apply(float sample) {
  if (mode_ == GainMode::kOff) return sample;
  if (mode_ == GainMode::kFixed) return static_cast<float>(gain_ * sample);

  const float size = std::fabs(sample);
  block_peak_ = std::max(block_peak_, size);
  if (next_gain_ != gain_ && (previous_ < 0) == (sample < 0)) gain_ = next_gain_;
  previous_ = sample;
  double out = gain_ * sample;
  if (std::fabs(out) > 1.0) {
    // A leap past the headroom: the 8-bit sample must not clip.
    gain_ = 1.0 / size;
    // A prepared gain must not undo the cut: 0.5 at gain 4 would give 2.0, so neither gain stays
    // above 2.
    next_gain_ = std::min(next_gain_, gain_);
    out = std::clamp(gain_ * sample, -1.0, 1.0);
  }
  if (++in_block_ == kBlockSamples) EndBlock();
  return static_cast<float>(out);
}

void InputGain::EndBlock() {
  in_block_ = 0;
  peaks_[next_peak_] = block_peak_;
  next_peak_ = (next_peak_ + 1) % kHeldBlocks;
  block_peak_ = 0;
  const double level = *std::max_element(peaks_.begin(), peaks_.end());
  if (level <= 0) return;  // silence tells nothing about the level
  const double level_db = 20 * std::log10(gain_ * level);
  // Adjusting starts outside the quiet-to-hot range and ends only near the target, so a level
  // hovering at a bound does not switch it on and off.
  if (level_db < kQuietDbfs || level_db > kHotDbfs) adjusting_ = true;
  if (std::fabs(level_db - kTargetDbfs) <= kSettledDb) adjusting_ = false;
  if (!adjusting_) return;
  // The peaks are taken before the gain, so this is the whole gain wanted, not a correction: a
  // peak of 0.1 is -20 dB and asks for the target plus 20.
  const double wanted_db =
      std::clamp(kTargetDbfs - 20 * std::log10(level), kLowestGainDb, kHighestGainDb);
  const double step = std::clamp(wanted_db - GainDb(), -kStepDb, kStepDb);
  next_gain_ = gain_ * FromDb(step);
}

}  // namespace host
