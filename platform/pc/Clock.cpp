/*
 * Fast time moves only when WaitUntil pushes it forward, never back; real time is the host clock
 * less its reading at construction.
 */
#include "platform/pc/Clock.h"

namespace pc {

Clock::Clock(ClockKind kind, HostClock& host) : kind_(kind), host_(host), origin_(host.Now()) {}

Nanos Clock::Now() const {
  if (kind_ == ClockKind::kFast) return virtual_now_;
  return FromHost(host_.Now());
}

void Clock::WaitUntil(Nanos t) {
  if (kind_ == ClockKind::kFast) {
    if (t > virtual_now_) virtual_now_ = t;
    return;
  }
  host_.SleepUntil(origin_ + t);
}

}  // namespace pc
