#include "platform/pc/Clock.h"

#include <thread>

namespace pc {

Clock::Clock(ClockKind kind) : kind_(kind), origin_(std::chrono::steady_clock::now()) {}

Nanos Clock::Now() const {
  if (kind_ == ClockKind::kFast) return virtual_now_;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              origin_)
      .count();
}

void Clock::WaitUntil(Nanos t) {
  if (kind_ == ClockKind::kFast) {
    if (t > virtual_now_) virtual_now_ = t;
    return;
  }
  std::this_thread::sleep_until(origin_ + std::chrono::nanoseconds(t));
}

}  // namespace pc
