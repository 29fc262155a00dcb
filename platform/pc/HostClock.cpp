/*
 * Implements the host clock on std::chrono::steady_clock, with one instance made on first use and
 * shared by every caller.
 */
#include "platform/pc/HostClock.h"

#include <chrono>
#include <thread>

namespace pc {

namespace {

class SteadyClock final : public HostClock {
 public:
  Nanos Now() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // Takes t on the same scale Now returns; a time already past returns at once.
  void SleepUntil(Nanos t) override {
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(t)));
  }
};

}  // namespace

HostClock& SteadyHostClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace pc
