// The machine's one clock. Real: machine time follows the host's monotonic
// clock from the moment the machine is switched on, and waiting sleeps; when
// the machine wakes late it is behind the host, and the machine moves its time
// on from one due event to the next until it has caught up. Fast: machine time
// is virtual and jumps to the next due event.
#pragma once

#include "platform/pc/HostClock.h"
#include "platform/pc/Time.h"

namespace pc {

enum class ClockKind { kReal, kFast };

class Clock {
 public:
  // Real clock: the most machine time may fall behind the host before it
  // gives up stepping and jumps to the host's time.
  static constexpr Nanos kLongestLag = 4 * kSecond;

  explicit Clock(ClockKind kind, HostClock& host = SteadyHostClock());

  ClockKind Kind() const { return kind_; }
  // The machine's present: where the devices stand.
  Nanos Now() const { return now_; }
  // Real: the machine time the host's clock has reached (Now() when the
  // machine is not behind). Fast: Now().
  Nanos HostNow() const;
  // Fast: time jumps forward to t. Real: the thread sleeps until the host's
  // clock reaches t; machine time moves only by MoveTo.
  void WaitUntil(Nanos t);
  // Real: machine time moves on to t (never back, never past the host).
  void MoveTo(Nanos t);

  // The host clock behind the real clock, and the machine time of a host time.
  HostClock& Host() const { return host_; }
  Nanos FromHost(Nanos host_time) const { return host_time - origin_; }

 private:
  ClockKind kind_;
  HostClock& host_;
  Nanos origin_;
  Nanos now_ = 0;
};

}  // namespace pc
