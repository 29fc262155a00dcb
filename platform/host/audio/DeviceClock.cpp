#include "platform/host/audio/DeviceClock.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {
// How long the fit remembers: as long as it has seen the device, within these.
constexpr double kShortestMemory = 0.5e9;  // ns
constexpr double kLongestMemory = 120e9;
// The slope is believed once the points span this much; before, the rate the
// device says (or the one found before a stop) holds.
constexpr double kSpanForSlope = 2e9;
// A delivery this far off the line is no jitter: either a burst catching up,
// or the device stood still for a while.
constexpr double kStandStillLeast = 250e6;
// Deliveries that far off by about the same amount for this long mean the
// device stood still, and the line starts again there.
constexpr double kStandStillProof = 0.2e9;
// The usual jitter: while the fit is young, whatever a server's bursts are;
// then six times the spread seen, and at least this.
constexpr double kYoung = 5e9;
constexpr double kUsualLeast = 20e6;
constexpr double kStandStillAgree = 50e6;
// The device's rate is believed within this of what it says.
constexpr double kRateRange = 0.05;
}  // namespace

DeviceClock::DeviceClock(double nominal_rate)
    : nominal_rate_(nominal_rate), period_(1e9 / nominal_rate) {}

void DeviceClock::Anchor(std::uint64_t frames, pc::Nanos host_time) {
  anchored_ = true;
  ++anchors_;
  origin_frame_ = static_cast<double>(frames);
  origin_time_ = static_cast<double>(host_time);
  s0_ = sx_ = sy_ = sxx_ = sxy_ = 0;
  line_at_ = 0;
  seen_ns_ = 0;
  off_count_ = 0;
  on_line_ = false;
  Fit(0, 0, 1);
}

// Puts the origin at (frames, time): the sums are shifted, nothing is lost.
void DeviceClock::MoveOrigin(double frames, double time) {
  const double dx = frames - origin_frame_, dy = time - origin_time_;
  sxy_ += -dx * sy_ - dy * sx_ + dx * dy * s0_;
  sxx_ += -2 * dx * sx_ + dx * dx * s0_;
  sx_ -= dx * s0_;
  sy_ -= dy * s0_;
  line_at_ += dx * period_ - dy;
  origin_frame_ = frames;
  origin_time_ = time;
}

void DeviceClock::Fit(double x, double y, double forget) {
  s0_ = s0_ * forget + 1;
  sx_ = sx_ * forget + x;
  sy_ = sy_ * forget + y;
  sxx_ = sxx_ * forget + x * x;
  sxy_ = sxy_ * forget + x * y;
  const double mean_x = sx_ / s0_, mean_y = sy_ / s0_;
  const double var_x = sxx_ / s0_ - mean_x * mean_x;
  const double nominal = 1e9 / nominal_rate_;
  if (var_x > 0 && std::sqrt(var_x) * period_ * 2 >= kSpanForSlope / 2) {
    const double slope = (sxy_ / s0_ - mean_x * mean_y) / var_x;
    period_ = std::clamp(slope, nominal * (1 - kRateRange), nominal * (1 + kRateRange));
  }
  line_at_ = mean_y - period_ * mean_x;
}

void DeviceClock::Observe(std::uint64_t frames, pc::Nanos host_time) {
  if (!anchored_) return Anchor(frames, host_time);
  const double x = static_cast<double>(frames) - origin_frame_;
  if (x <= 0) return;
  const double y = static_cast<double>(host_time) - origin_time_;
  const double error = y - (line_at_ + period_ * x);
  last_error_ = error;
  const double step_ns = x * period_;

  if (std::fabs(error) >= kStandStillLeast) {
    // Far off the line: a run of deliveries that agree on how far is a device
    // that stood still; anything else is a burst catching up, not followed.
    on_line_ = false;
    if (off_count_ == 0 || std::fabs(error - off_first_) > kStandStillAgree) {
      off_count_ = 0;
      off_first_ = error;
      off_ns_ = 0;
    }
    ++off_count_;
    off_ns_ += step_ns;
    if (off_count_ >= 3 && off_ns_ >= kStandStillProof) {
      const double period = period_;
      Anchor(frames, host_time);
      period_ = period;  // the crystal is the same after a stop
      return;
    }
    MoveOrigin(static_cast<double>(frames), origin_time_ + line_at_ + period_ * x);
    return;
  }
  off_count_ = 0;
  // Within the usual jitter the delivery teaches the fit how far deliveries
  // stray. Beyond it (a server that moved its buffering by a chunk, the tail
  // of a burst) it still counts, but pulls no harder than the usual jitter, so
  // the line creeps rather than jumps: the frames were taken when they were.
  const double usual = seen_ns_ < kYoung ? kStandStillLeast : std::max(kUsualLeast, 6 * spread_);
  on_line_ = std::fabs(error) <= usual;
  if (on_line_) spread_ += (std::fabs(error) - spread_) * std::min(1.0, step_ns / 1e9);
  seen_ns_ += step_ns;
  const double limit = 3 * spread_ + 2e6;
  const double pulled = line_at_ + period_ * x + std::clamp(error, -limit, limit);
  MoveOrigin(static_cast<double>(frames), origin_time_ + pulled);
  const double memory = std::clamp(seen_ns_, kShortestMemory, kLongestMemory);
  Fit(0, 0, std::exp(-step_ns / memory));
}

}  // namespace host
