// The clock of a live input, followed against the host's clock: when did the
// device's frame n reach the host, on a straight line through the deliveries?
//
// A second-order delay-locked loop over (frame count, host time) pairs, one
// pair a delivered chunk. It locks quickly with a wide loop, then narrows to a
// few hundredths of a hertz, so the jitter of the deliveries (a server that
// hands over a third of a second at once, a thread woken late) is averaged
// away while the device's true rate, whatever its crystal, is followed.
//
// A device that stops for a while and then goes on (suspended, its server
// busy) keeps its frame count but not its time: the deliveries then stand off
// the line by the same amount, chunk after chunk, and the loop takes a new
// anchor. A burst that catches up a backlog shrinks back to the line at once
// and is ridden out.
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
  void Restart();

  bool Anchored() const { return anchored_; }
  // Host time (ns, fractional) at which frame n reached the host, on the line.
  double TimeOf(double frame) const { return anchor_time_ + (frame - anchor_frame_) * period_; }
  double FramesPerSecond() const { return 1e9 / period_; }
  double NominalRate() const { return nominal_rate_; }
  // Times the line had to take a new anchor (a stop of the device).
  std::uint64_t Anchors() const { return anchors_; }
  // How far the last delivery stood after the line, in ns (negative: before it).
  double LastError() const { return last_error_; }
  // Seconds of frames since the last anchor.
  double SecondsLocked() const { return locked_frames_ * period_ / 1e9; }

 private:
  void Anchor(std::uint64_t frames, pc::Nanos host_time);
  double Bandwidth() const;

  double nominal_rate_;
  bool anchored_ = false;
  double anchor_frame_ = 0;
  double anchor_time_ = 0;  // ns
  double period_;           // ns a frame
  double spread_ = 0;       // running mean of |error|, ns
  double last_error_ = 0;
  double locked_frames_ = 0;
  std::uint64_t anchors_ = 0;
  // A run of deliveries standing off the line by about the same amount.
  int off_count_ = 0;
  double off_first_ = 0;
  double off_frames_ = 0;
};

}  // namespace host
