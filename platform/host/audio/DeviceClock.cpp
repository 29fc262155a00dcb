#include "platform/host/audio/DeviceClock.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {
// Of each this much of the device's frames the earliest delivery is kept,
// for as long as this.
constexpr double kBucket = 0.25e9;  // ns
constexpr double kMemory = 120e9;
// The slope is believed once the points span this much; before, the rate the
// device says (or the one found before a stop) holds.
constexpr double kSpanForSlope = 2e9;
constexpr double kMonitorSpanForSlope = 60e9;
// A delivery this far off the line, or two of its own chunks if that is more,
// is no lateness of the usual kind: either a burst catching up, or the device
// stood still for a while.
constexpr double kStandStillLeast = 250e6;
// Deliveries that far off by about the same amount for this long mean the
// device stood still, and the line moves there. The first deliveries, and
// the first after a restart, place the line over as long.
constexpr double kStandStillProof = 0.2e9;
constexpr double kStandStillAgree = 50e6;
constexpr double kSettling = 1e9;
// The earliest deliveries this close to the lower hull's line give the slope.
constexpr double kNearHull = 5e6;
// The device's rate is believed within this of what it says.
constexpr double kRateRange = 0.05;

// Twice the signed area of the triangle a, b, c: positive when c lies to the
// left of the way from a to b.
double Turn(double ax, double ar, double bx, double br, double cx, double cr) {
  return (bx - ax) * (cr - ar) - (br - ar) * (cx - ax);
}
}  // namespace

DeviceClock::DeviceClock(double nominal_rate, bool monitor)
    : nominal_rate_(nominal_rate),
      nominal_period_(1e9 / nominal_rate),
      span_for_slope_(monitor ? kMonitorSpanForSlope : kSpanForSlope),
      period_(1e9 / nominal_rate) {}

void DeviceClock::Anchor(std::uint64_t frames, pc::Nanos host_time) {
  anchored_ = true;
  ++anchors_;
  origin_frame_ = static_cast<double>(frames);
  origin_time_ = static_cast<double>(host_time);
  last_x_ = 0;
  earliest_.clear();
  earliest_.push_back({0, 0});
  line_at_ = 0;
  seen_ns_ = 0;
  off_count_ = 0;
  settling_ = true;
  settle_ns_ = 0;
}

// The device's time moved on while its count did not: the line, with every
// point it was drawn through, comes that much later.
void DeviceClock::Shift(double ns) {
  ++anchors_;
  origin_time_ += ns;
  off_count_ = 0;
  restarting_ = false;
  settling_ = true;
  settle_ns_ = 0;
}

void DeviceClock::Restart() {
  if (!anchored_) return;
  restarting_ = true;
  off_count_ = 0;
}

void DeviceClock::Observe(std::uint64_t frames, pc::Nanos host_time) {
  if (!anchored_) return Anchor(frames, host_time);
  const double x = static_cast<double>(frames) - origin_frame_;
  if (x <= last_x_) return;
  const double step_ns = (x - last_x_) * period_;
  last_x_ = x;
  double y = static_cast<double>(host_time) - origin_time_;
  double error = y - (line_at_ + period_ * x);

  if (restarting_) {
    if (Restarted(error, step_ns)) Shift(off_least_);
    return;
  }
  if (std::fabs(error) >= std::max(kStandStillLeast, 2 * step_ns)) {
    if (StoodStill(error, step_ns)) Shift(off_least_);
    return;
  }
  off_count_ = 0;
  seen_ns_ += step_ns;
  if (settling_) {
    // The line was placed by a few deliveries: an earlier one moves it, and
    // every point it was drawn through, down to it.
    if (error < 0) {
      origin_time_ += error;
      y -= error;
      error = 0;
    }
    if ((settle_ns_ += step_ns) >= kSettling) settling_ = false;
  }
  spread_ += (std::max(0.0, error) - spread_) * std::min(1.0, step_ns / 1e9);
  if (Keep(x, y - nominal_period_ * x)) {
    FitLine();
  } else if (error < 0) {
    line_at_ += error;  // earlier than the line: it stands below every point again
  }
}

// Far off the line: a run of deliveries that agree on how far is a device
// that stood still; anything else is a burst catching up, not followed.
bool DeviceClock::StoodStill(double error, double step_ns) {
  if (off_count_ == 0 || std::fabs(error - off_first_) > kStandStillAgree) {
    off_count_ = 0;
    off_first_ = error;
    off_ns_ = 0;
  }
  if (off_count_ == 0 || error < off_least_) off_least_ = error;
  ++off_count_;
  off_ns_ += step_ns;
  return off_count_ >= 3 && off_ns_ >= kStandStillProof;
}

// After a restart the deliveries stand off the line by how long the device
// was gone, and a little more each as it comes late: the earliest tells.
bool DeviceClock::Restarted(double error, double step_ns) {
  if (off_count_ == 0 || error < off_least_) off_least_ = error;
  if (off_count_ == 0) off_ns_ = 0;
  ++off_count_;
  off_ns_ += step_ns;
  return off_count_ >= 3 && off_ns_ >= kStandStillProof;
}

// True when a quarter second began, and the line is to be fitted again.
bool DeviceClock::Keep(double x, double r) {
  const double bucket_frames = kBucket / nominal_period_;
  const Point& last = earliest_.back();
  if (std::floor(x / bucket_frames) == std::floor(last.x / bucket_frames)) {
    // Earlier than the bucket's earliest so far, on the line's slope?
    const double excess = period_ - nominal_period_;
    if (r - excess * x < last.r - excess * last.x) earliest_.back() = {x, r};
    return false;
  }
  earliest_.push_back({x, r});
  const double memory_frames = kMemory / nominal_period_;
  while (earliest_.front().x < x - memory_frames) earliest_.pop_front();
  return true;
}

void DeviceClock::FitLine() {
  const Point& first = earliest_.front();
  const Point& last = earliest_.back();
  const double nominal = nominal_period_;
  if ((last.x - first.x) * nominal >= span_for_slope_) {
    // The lower hull of the points, left to right; its edge over their middle
    // picks the points the slope is fitted through.
    hull_.clear();
    for (const Point& p : earliest_) {
      while (hull_.size() >= 2 && Turn(hull_[hull_.size() - 2].x, hull_[hull_.size() - 2].r,
                                       hull_.back().x, hull_.back().r, p.x, p.r) <= 0)
        hull_.pop_back();
      hull_.push_back(p);
    }
    const double middle = (first.x + last.x) / 2;
    std::size_t k = 0;
    while (k + 2 < hull_.size() && hull_[k + 1].x < middle) ++k;
    const Point& a = hull_[k];
    const double hull_slope = (hull_[k + 1].r - a.r) / (hull_[k + 1].x - a.x);
    // One edge's slope swings with the jitter of its two ends; the points
    // that lie along the hull's line, whichever they are, give it steadily.
    double n = 0, sx = 0, sr = 0, sxx = 0, sxr = 0;
    for (const Point& p : earliest_) {
      if (p.r - (a.r + hull_slope * (p.x - a.x)) > kNearHull) continue;
      const double x = p.x - first.x;
      n += 1;
      sx += x;
      sr += p.r;
      sxx += x * x;
      sxr += x * p.r;
    }
    const double var_x = sxx / n - (sx / n) * (sx / n);
    const double slope = var_x > 0 ? (sxr / n - (sx / n) * (sr / n)) / var_x : hull_slope;
    period_ = std::clamp(nominal + slope, nominal * (1 - kRateRange), nominal * (1 + kRateRange));
  }
  // As high as the line can stand with that slope, below every point.
  double lowest = first.r + (nominal - period_) * first.x;
  for (const Point& p : earliest_) lowest = std::min(lowest, p.r + (nominal - period_) * p.x);
  line_at_ = lowest;
}

}  // namespace host
