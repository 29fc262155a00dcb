// The host's monotonic clock, the one way the world's time enters the machine
// on the real clock. The machine and the threads that deliver audio read it
// and sleep on it; a test puts a simulated one in its place, so that hours of
// a live device pass in seconds.
#pragma once

#include "platform/pc/Time.h"

namespace pc {

class HostClock {
 public:
  virtual ~HostClock() = default;
  // Nanoseconds on the host's monotonic clock; only differences mean anything.
  virtual Nanos Now() const = 0;
  // The calling thread sleeps until Now() has reached t.
  virtual void SleepUntil(Nanos t) = 0;
};

// std::chrono::steady_clock, shared by everything that does not bring its own.
HostClock& SteadyHostClock();

}  // namespace pc
