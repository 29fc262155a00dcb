// The machine's one clock. Real: machine time follows the host's monotonic
// clock from the moment the machine is switched on, and waiting sleeps. Fast:
// machine time is virtual and jumps to the next due event.
#pragma once

#include "platform/pc/HostClock.h"
#include "platform/pc/Time.h"

namespace pc {

enum class ClockKind { kReal, kFast };

class Clock {
 public:
  explicit Clock(ClockKind kind, HostClock& host = SteadyHostClock());

  ClockKind Kind() const { return kind_; }
  Nanos Now() const;
  // Fast: time jumps forward to t. Real: the thread sleeps until t.
  void WaitUntil(Nanos t);

  // The host clock behind the real clock, and the machine time of a host time.
  HostClock& Host() const { return host_; }
  Nanos FromHost(Nanos host_time) const { return host_time - origin_; }

 private:
  ClockKind kind_;
  HostClock& host_;
  Nanos origin_;
  Nanos virtual_now_ = 0;
};

}  // namespace pc
