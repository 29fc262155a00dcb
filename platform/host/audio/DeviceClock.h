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
// the line by the same amount, chunk after chunk, and the line starts again
// there, keeping the device's rate. A burst that catches up a backlog comes
// down to the line and is ridden out.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/pc/Time.h"

namespace host {

class DeviceClock {
 public:
  explicit DeviceClock(double nominal_rate);

  // The device's count of frames reached `frames` at host time `host_time`.
  void Observe(std::uint64_t frames, pc::Nanos host_time);
  // The device was opened again: its count starts over; the next observation anchors.
  void Restart() { anchored_ = false; }

  bool Anchored() const { return anchored_; }
  // Host time (ns, fractional) at which frame n reached the host, on the line.
  double TimeOf(double frame) const {
    return origin_time_ + line_at_ + (frame - origin_frame_) * period_;
  }
  double FramesPerSecond() const { return 1e9 / period_; }
  double NominalRate() const { return nominal_rate_; }
  // Times the line had to start again (a stop of the device, or its first delivery).
  std::uint64_t Anchors() const { return anchors_; }
  // How late a delivery usually comes after the line, ns.
  double Spread() const { return spread_; }
  // Seconds of frames since the line last started.
  double SecondsLocked() const { return seen_ns_ / 1e9; }

 private:
  // The earliest delivery of a quarter second of frames, from the origin:
  // x frames, and how far its time r (ns) stands off the nominal rate's line.
  struct Point {
    double x, r;
  };

  void Anchor(std::uint64_t frames, pc::Nanos host_time);
  bool Keep(double x, double r);
  void FitLine();
  bool StoodStill(double error, double step_ns);

  double nominal_rate_;
  double nominal_period_;  // ns a frame at the nominal rate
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
  // A run of deliveries standing far off the line by about the same amount.
  int off_count_ = 0;
  double off_first_ = 0;
  double off_ns_ = 0;
};

}  // namespace host
