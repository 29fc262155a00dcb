#include "platform/host/audio/DeviceClock.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace host {

namespace {
// Of each this much of the device's frames the earliest delivery is kept,
// for as long as this.
constexpr double kBucket = 0.25e9;  // ns
constexpr double kMemory = 120e9;
// The slope is believed once the points span this much; before, the rate the
// device says (or the one found before a stop) holds.
constexpr double kSpanForSlope = 2e9;
constexpr double kMonitorSpanForSlope = 100e9;
// A delivery this far off the line, or two of its own chunks if that is more,
// is no lateness of the usual kind: either a burst catching up, or the device
// stood still for a while.
constexpr double kStandStillLeast = 250e6;
// Deliveries that far off by about the same amount for this long mean the
// device stood still, and the line moves there. The first deliveries, and
// the first after a restart, place the line over as long.
constexpr double kStandStillProof = 0.2e9;
constexpr double kStandStillAgree = 50e6;
// For this long after the line was placed, an earlier delivery moves it down,
// points and all: a few deliveries placed it, and they may all have been late.
constexpr double kSettling = 1e9;
// The earliest deliveries this close to the lower hull's line give the slope.
constexpr double kNearHull = 5e6;
// The earliest deliveries of two seconds standing this much or more below
// those of the eight before (of fifteen seconds, above), which stand on the
// lower edge of all before them, and each lot within kStepFlat of itself: a
// step of the deliveries' lower edge, not a change of the device's rate.
constexpr double kStepLeast = 3e6;
constexpr double kStepFlat = 1.5e6;
constexpr double kStepDownAfter = 2e9, kStepUpAfter = 15e9, kStepBefore = 8e9;
// Before the slope has had this long, deliveries below the line tell it more
// about the rate than of a step.
constexpr double kStepSlopeFound = 30e9;
// The device's rate is believed within this of what it says.
constexpr double kRateRange = 0.05;
// How far the slope may be off, from how far the lower edge wanders: the
// earliest delivery of each of this many stretches of the points, about the
// line, spread this much over the span times this factor. A slope within that
// of the rate the device says is taken as noise of the edge; one beyond it is
// believed.
constexpr int kEdgeStretches = 3;
constexpr double kEdgeDoubt = 6;

// Twice the signed area of the triangle a, b, c: positive when c lies to the
// left of the way from a to b.
double Turn(double ax, double ar, double bx, double br, double cx, double cr) {
  return (bx - ax) * (cr - ar) - (br - ar) * (cx - ax);
}
}  // namespace

DeviceClock::DeviceClock(double nominal_rate, bool monitor)
    : nominal_rate_(nominal_rate),
      nominal_period_(1e9 / nominal_rate),
      monitor_(monitor),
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
    FitLine(!FindStep());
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

// A server that delivers sooner or later from some moment on (another client
// started on it) moves the lower edge of the deliveries: that is no change of
// the device's rate, and the points before the step move with it, so the
// slope stays. Earliest deliveries that stand well below all before them may
// be the step down, or a rate found too slow: the slope waits two seconds for
// them to show which. A step down is taken only where the lower edge before
// never stepped down (a buffer beating against the server's blocks does that
// again and again, and there it is the rate that is wrong). A step up shows
// as fifteen seconds standing above the edge, where a server that holds
// deliveries back catches up sooner. True while the slope waits.
bool DeviceClock::FindStep() {
  if (monitor_ || seen_ns_ < kStepSlopeFound || earliest_.size() < 3) return false;
  const double excess = period_ - nominal_period_;
  const auto off = [&](const Point& p) { return p.r - excess * p.x; };
  const std::size_t complete = earliest_.size() - 1;  // the last bucket is still open
  const Point& newest = earliest_[complete - 1];
  if (!step_from_) {
    double edge = 1e18;
    for (std::size_t i = 0; i + 1 < complete; ++i) edge = std::min(edge, off(earliest_[i]));
    if (off(newest) <= edge - kStepLeast) step_from_ = newest.x;
  }
  const bool down = step_from_.has_value();
  if (down && newest.x - *step_from_ < kStepDownAfter / nominal_period_) return true;
  double from = down ? *step_from_ : newest.x;
  if (!down) {
    // Where the earliest deliveries last stood on the edge of all before them.
    double edge = 1e18;
    for (std::size_t i = 0; i < complete; ++i) edge = std::min(edge, off(earliest_[i]));
    for (std::size_t i = complete; i-- > 0 && off(earliest_[i]) >= edge + kStepLeast;)
      from = earliest_[i].x;
    if (newest.x - from < kStepUpAfter / nominal_period_) return false;
  }
  step_from_.reset();
  const double before_from = from - kStepBefore / nominal_period_;
  if (earliest_.front().x > before_from) return false;
  double edge = 1e18, before_low = 1e18, before_high = -1e18, after_low = 1e18, after_high = -1e18;
  bool stepped_down = false;
  for (std::size_t i = 0; i < complete; ++i) {
    const Point& p = earliest_[i];
    if (p.x < before_from) {
      stepped_down |= off(p) < edge - kStepLeast && i > 0;
      edge = std::min(edge, off(p));
      continue;
    }
    double& low = p.x < from ? before_low : after_low;
    double& high = p.x < from ? before_high : after_high;
    low = std::min(low, off(p));
    high = std::max(high, off(p));
  }
  edge = std::min(edge, before_low);
  const double step = after_low - before_low;
  if (std::fabs(step) < kStepLeast || (step < 0) != down || (down && stepped_down) ||
      before_low - edge > kStepFlat || before_high - before_low > kStepFlat ||
      after_high - after_low > kStepFlat)
    return false;
  for (Point& p : earliest_)
    if (p.x < from) p.r += step;
  return false;
}

// The slope found, as far as the lower edge bears it out. A delivery is late
// by whatever held it, and on a busy host or from a server that renders in
// blocks even the earliest of a stretch may stand a few milliseconds off the
// others: over a minute that alone is tens of ppm, in either direction. The
// earliest of each stretch about the line show how far the edge wanders; a
// slope no farther from the rate the device says than that wander allows is
// no evidence of another rate.
double DeviceClock::Believed(double slope) {
  const double first = earliest_.front().x, span = earliest_.back().x - first;
  double lowest[kEdgeStretches];
  std::fill(std::begin(lowest), std::end(lowest), 1e18);
  double edge = 1e18;
  for (const Point& p : earliest_) edge = std::min(edge, p.r - slope * p.x);
  for (const Point& p : earliest_) {
    // Stretches of deliveries all late (a buffer beating against the
    // server's blocks, a server a chunk behind) say nothing of the edge.
    const double off = p.r - slope * p.x;
    if (off - edge > kNearHull) continue;
    const int k =
        std::min(kEdgeStretches - 1, static_cast<int>((p.x - first) / span * kEdgeStretches));
    lowest[k] = std::min(lowest[k], off);
  }
  double least = 1e18, most = -1e18;
  int told = 0;
  for (const double low : lowest) {
    if (low == 1e18) continue;
    ++told;
    least = std::min(least, low);
    most = std::max(most, low);
  }
  doubt_ = told >= 2 ? kEdgeDoubt * (most - least) / span : 0;
  return std::fabs(slope) <= doubt_ ? 0 : slope;
}

void DeviceClock::FitLine(bool slope) {
  const Point& first = earliest_.front();
  const Point& last = earliest_.back();
  const double nominal = nominal_period_;
  if (slope && (last.x - first.x) * nominal >= span_for_slope_) {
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
    period_ = std::clamp(nominal + Believed(slope), nominal * (1 - kRateRange),
                         nominal * (1 + kRateRange));
  }
  // As high as the line can stand with that slope, below every point.
  double lowest = first.r + (nominal - period_) * first.x;
  for (const Point& p : earliest_) lowest = std::min(lowest, p.r + (nominal - period_) * p.x);
  line_at_ = lowest;
}

}  // namespace host
