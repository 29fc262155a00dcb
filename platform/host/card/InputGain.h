// The card's input gain, set as a person sets the mixer: left alone while the
// peaks sit a few dB below full scale, brought there over a second or two when
// they do not, and turned down at once when a sample would clip.
#pragma once

#include <array>
#include <cstddef>

#include "platform/host/Settings.h"

namespace host {

class InputGain {
 public:
  static constexpr std::size_t kBlockSamples = 1000;  // a gain step at most this often
  static constexpr std::size_t kHeldBlocks = 10;      // the level is the peak of these
  static constexpr double kTargetDbfs = -3;
  // Peaks between these two are left alone; outside them the gain moves until
  // the peaks are within kSettledDb of the target.
  static constexpr double kQuietDbfs = -9;
  static constexpr double kHotDbfs = -0.5;
  static constexpr double kSettledDb = 1;
  static constexpr double kStepDb = 2;  // the most one block moves the gain

  explicit InputGain(GainSetting setting);

  // In place. A step of the gain waits for a pair of samples of one sign, so no
  // zero crossing is ever interpolated across two gains.
  void Apply(float* samples, std::size_t count);
  double GainDb() const;

 private:
  // A run within one block.
  bool ApplySteady(float* samples, std::size_t count);
  void ApplyStepping(float* samples, std::size_t count);
  void EndBlock();

  GainMode mode_;
  double gain_;
  double next_gain_;
  float previous_ = 0;
  float block_peak_ = 0;
  std::size_t in_block_ = 0;
  std::array<float, kHeldBlocks> peaks_{};
  std::size_t next_peak_ = 0;
  bool adjusting_ = false;
};

}  // namespace host
