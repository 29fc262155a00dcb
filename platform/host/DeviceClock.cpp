#include "platform/host/DeviceClock.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {
// The loop starts wide enough to lock within a second on a crystal 1000 ppm
// off, and narrows as it has seen more of the device.
constexpr double kWidestHertz = 0.5;
constexpr double kNarrowestHertz = 0.03;
constexpr double kDamping = 0.7071;
// A delivery this far off the line is not jitter: either a burst catching up,
// or the device stood still for a while.
constexpr double kOffLine = 250e6;  // ns
// Deliveries off the line by about the same amount for this long mean the
// device stood still, and the line moves to them.
constexpr double kStandStillProof = 0.2;   // seconds of frames
constexpr double kStandStillAgree = 50e6;  // ns
// The device's rate is believed within this of what it says.
constexpr double kRateRange = 0.05;
}  // namespace

DeviceClock::DeviceClock(double nominal_rate)
    : nominal_rate_(nominal_rate), period_(1e9 / nominal_rate) {}

void DeviceClock::Restart() {
  anchored_ = false;
  off_count_ = 0;
}

void DeviceClock::Anchor(std::uint64_t frames, pc::Nanos host_time) {
  anchored_ = true;
  anchor_frame_ = static_cast<double>(frames);
  anchor_time_ = static_cast<double>(host_time);
  locked_frames_ = 0;
  spread_ = 0;
  off_count_ = 0;
  ++anchors_;
}

double DeviceClock::Bandwidth() const {
  return std::max(kNarrowestHertz, kWidestHertz / (1.0 + SecondsLocked() / 2.0));
}

void DeviceClock::Observe(std::uint64_t frames, pc::Nanos host_time) {
  if (!anchored_) return Anchor(frames, host_time);
  const double step_frames = static_cast<double>(frames) - anchor_frame_;
  if (step_frames <= 0) return;
  const double predicted = anchor_time_ + step_frames * period_;
  const double error = static_cast<double>(host_time) - predicted;
  last_error_ = error;

  if (std::fabs(error) > std::max(kOffLine, 4 * spread_)) {
    // Off the line: a run of deliveries that agree on how far is a device
    // that stood still; anything else is a burst and is not followed.
    if (off_count_ == 0 || std::fabs(error - off_first_) > kStandStillAgree) {
      off_count_ = 0;
      off_first_ = error;
      off_frames_ = 0;
    }
    ++off_count_;
    off_frames_ += step_frames;
    if (off_count_ >= 3 && off_frames_ * period_ / 1e9 >= kStandStillProof)
      return Anchor(frames, host_time);
    // The line moves on with the frames, unchanged in slope.
    anchor_time_ = predicted;
    anchor_frame_ = static_cast<double>(frames);
    return;
  }
  off_count_ = 0;

  // Single outliers pull no harder than the usual jitter.
  const double limit = 3 * spread_ + 2e6;
  const double pull = std::clamp(error, -limit, limit);
  const double step_seconds = step_frames * period_ / 1e9;
  const double omega_step = std::min(0.5, 2 * M_PI * Bandwidth() * step_seconds);
  anchor_time_ = predicted + 2 * kDamping * omega_step * pull;
  anchor_frame_ = static_cast<double>(frames);
  period_ += omega_step * omega_step * pull / step_frames;
  const double nominal = 1e9 / nominal_rate_;
  period_ = std::clamp(period_, nominal * (1 - kRateRange), nominal * (1 + kRateRange));
  spread_ += (std::fabs(error) - spread_) * std::min(1.0, step_seconds);
  locked_frames_ += step_frames;
}

}  // namespace host
