// The clock of a live input, followed against the host's clock: when did the
// device's frame n reach the host, on a straight line through the deliveries?
//
// A running least-squares fit of host time against frame count, one point a
// delivered chunk, with older points forgotten exponentially. The fit's memory
// grows with the time it has seen the device, to two minutes, so it settles
// within a second or two and then averages the jitter of the deliveries (a
// server that hands over a third of a second at once, a thread woken late)
// over thousands of chunks, while a crystal that drifts with the warmth of
// the room is still followed.
//
// A device that stops for a while and then goes on (suspended, its server
// busy) keeps its frame count but not its time: the deliveries then stand off
// the line by the same amount, chunk after chunk, and the fit starts again
// there, keeping the device's rate. A burst that catches up a backlog shrinks
// back to the line at once and is ridden out.
#pragma once

#include <cstdint>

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
  // How far the last delivery stood after the line, in ns (negative: before it).
  double LastError() const { return last_error_; }
  // The usual distance of a delivery from the line, ns.
  double Spread() const { return spread_; }
  // The last delivery was on the line (within the usual jitter), not a stop or a burst.
  bool OnLine() const { return on_line_; }
  // Seconds of frames since the line last started.
  double SecondsLocked() const { return seen_ns_ / 1e9; }

 private:
  void Anchor(std::uint64_t frames, pc::Nanos host_time);
  void Fit(double x, double y, double forget);
  void MoveOrigin(double frames, double time);

  double nominal_rate_;
  bool anchored_ = false;
  std::uint64_t anchors_ = 0;
  // Points are kept relative to an origin that moves with the newest one.
  double origin_frame_ = 0, origin_time_ = 0;
  // Weighted sums of the points: weight, x, y, xx, xy (x frames, y ns).
  double s0_ = 0, sx_ = 0, sy_ = 0, sxx_ = 0, sxy_ = 0;
  double line_at_ = 0;  // the line's time at the origin frame, from the origin time
  double period_;       // ns a frame: the line's slope
  double seen_ns_ = 0;
  double spread_ = 0;
  double last_error_ = 0;
  bool on_line_ = false;
  // A run of deliveries standing off the line by about the same amount.
  int off_count_ = 0;
  double off_first_ = 0;
  double off_ns_ = 0;
};

}  // namespace host
