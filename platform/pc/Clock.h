// The machine's one clock. Real: machine time is the host's monotonic time and
// waiting sleeps. Fast: machine time is virtual and jumps to the next due event.
#pragma once

#include <chrono>

#include "platform/pc/Time.h"

namespace pc {

enum class ClockKind { kReal, kFast };

class Clock {
 public:
  explicit Clock(ClockKind kind);

  ClockKind Kind() const { return kind_; }
  Nanos Now() const;
  // Fast: time jumps forward to t. Real: the thread sleeps until t.
  void WaitUntil(Nanos t);

 private:
  ClockKind kind_;
  std::chrono::steady_clock::time_point origin_;
  Nanos virtual_now_ = 0;
};

}  // namespace pc
