// The clock of a live input, followed against the host's clock: when did the
// device's frame n reach the host, on a straight line along the deliveries?
//
// A delivery can come late, never early: a thread woken late, a server that
// holds a chunk back, a buffer that fills at a block boundary of the server's
// and not at its own. Those delays do not average out. A buffer whose size
// beats against the server's blocks comes later and later by up to a buffer,
// for half a minute, and then on time again; a server hands one chunk late and
// stays a chunk behind for seconds. So the line runs along the lower edge of
// the deliveries: of each quarter second the earliest, and of those, over the
// last two minutes, the line that stands below them all and as high as it can
// in their middle (their lower convex hull). The deliveries that came on time
// decide it, however many came late.
//
// A device that stops for a while and then goes on (suspended, its server
// busy) keeps its frame count but not its time: the deliveries then stand off
// the line by the same amount, chunk after chunk, and the line moves there,
// parallel, to the earliest of them: the device's rate and the points it was
// found from stay. A burst that catches up a backlog comes down to the line
// and is ridden out. A device opened again is counted on from where it
// stopped, and its first deliveries put the line back the same way. While a
// run far off the line, or the first deliveries after a restart, are being
// judged, the clock is in doubt; for a second after the line was placed it
// settles, coming down to the earliest deliveries as they come.
//
// A server that delivers sooner or later from some moment on (another client
// started on it) steps the lower edge: the points before move with it, and
// the rate stays.
//
// Even the earliest deliveries wander: a busy host wakes every thread a few
// milliseconds late now and then, and a server's blocks move its lower edge
// by milliseconds as other clients come and go. Over a minute that is tens of
// ppm either way, and a device on the host's own clock would lean by as much.
// So the slope is believed only as far as the edge bears it out: the earliest
// delivery of each third of the points, about the line, shows how far the
// edge wanders, and a slope within six times that wander over the span of
// the rate the device says is taken for the wander.
//
// A monitor of the host's own output takes its frames as the server renders
// them, in fits and starts: later and later by tens of milliseconds for half a
// minute (on a busy host for longer), then on time again, whatever the rate of
// the sink it mirrors. Its rate is believed only once a hundred seconds of
// deliveries show it, two of its longest fits.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/pc/Time.h"

namespace host {

class DeviceClock {
 public:
  explicit DeviceClock(double nominal_rate, bool monitor = false);

  // The device's count of frames reached `frames` at host time `host_time`.
  void Observe(std::uint64_t frames, pc::Nanos host_time);
  // The device was opened again, and the caller counts its frames on from
  // where they stopped: the next deliveries put the line back, parallel.
  void Restart();

  bool Anchored() const { return anchored_; }
  // Host time (ns, fractional) at which frame n reached the host, on the line.
  double TimeOf(double frame) const {
    return origin_time_ + line_at_ + (frame - origin_frame_) * period_;
  }
  double FramesPerSecond() const { return 1e9 / period_; }
  double NominalRate() const { return nominal_rate_; }
  // Times the line had to be placed (its first delivery, a stop of the device, a restart).
  std::uint64_t Anchors() const { return anchors_; }
  // Where the line goes is being judged: a stand-still, or a burst?
  bool InDoubt() const { return restarting_ || off_count_ > 0; }
  // The line was placed less than a second of frames ago, and may still come down.
  bool Settling() const { return settling_; }
  // How late a delivery usually comes after the line, ns.
  double Spread() const { return spread_; }
  // Seconds of frames since the line last started.
  double SecondsLocked() const { return seen_ns_ / 1e9; }
  // How far from the rate the device says the deliveries' lower edge leaves
  // the rate in doubt, ppm; a rate found within it is not followed.
  double DoubtPpm() const { return doubt_ / nominal_period_ * 1e6; }

 private:
  // The earliest delivery of a quarter second of frames, from the origin:
  // x frames, and how far its time r (ns) stands off the nominal rate's line.
  struct Point {
    double x, r;
  };

  void Anchor(std::uint64_t frames, pc::Nanos host_time);
  void Shift(double ns);
  bool Keep(double x, double r);
  bool FindStep();
  void FitLine(bool slope);
  double Believed(double slope);
  bool StoodStill(double error, double step_ns);
  bool Restarted(double error, double step_ns);

  double nominal_rate_;
  double nominal_period_;  // ns a frame at the nominal rate
  bool monitor_;
  std::optional<double> step_from_;  // a step of the lower edge may have begun at this point
  double span_for_slope_;  // ns of frames the points must span before the slope is believed
  bool anchored_ = false;
  std::uint64_t anchors_ = 0;
  double origin_frame_ = 0, origin_time_ = 0;
  double last_x_ = 0;
  std::deque<Point> earliest_;  // one a quarter second, oldest first
  std::vector<Point> hull_;     // scratch for the fit
  double line_at_ = 0;          // the line's time at the origin frame, from the origin time
  double period_;               // ns a frame: the line's slope
  double seen_ns_ = 0;
  double spread_ = 0;
  double doubt_ = 0;  // ns a frame
  bool settling_ = false;
  double settle_ns_ = 0;
  bool restarting_ = false;  // after a restart, every delivery is one of the run that places it
  // A run of deliveries standing far off the line by about the same amount,
  // and the earliest of them.
  int off_count_ = 0;
  double off_first_ = 0;
  double off_ns_ = 0;
  double off_least_ = 0;
};

}  // namespace host
