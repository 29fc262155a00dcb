/*
 * Keeps machine time, which fast waits jump forward and real waits leave for MoveTo to advance.
 */
#include "platform/pc/Clock.h"

#include <algorithm>

namespace pc {

Clock::Clock(ClockKind kind, HostClock& host) : kind_(kind), host_(host), origin_(host.Now()) {}

Nanos Clock::HostNow() const {
  if (kind_ == ClockKind::kFast) return now_;
  return FromHost(host_.Now());
}

void Clock::WaitUntil(Nanos t) {
  if (kind_ == ClockKind::kFast) {
    if (t > now_) now_ = t;
    return;
  }
  host_.SleepUntil(origin_ + t);
}

void Clock::MoveTo(Nanos t) {
  if (kind_ == ClockKind::kFast) return;
  // From 5 with the host at 8, a t of 10 gives 8 and 3 stays 5.
  now_ = std::max(now_, std::min(t, HostNow()));
}

}  // namespace pc
