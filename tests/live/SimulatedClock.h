// A host clock for tests: time passes only while every thread that takes part
// sleeps on it, and then jumps to the earliest wake-up. The machine's thread
// and a capture device's thread run as they would on the real clock, but an
// hour of reception takes as long as the work in it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>

#include "platform/pc/HostClock.h"

namespace live_test {

class SimulatedClock final : public pc::HostClock {
 public:
  explicit SimulatedClock(pc::Nanos start = 1000 * pc::kSecond) : now_(start) {}

  pc::Nanos Now() const override;
  void SleepUntil(pc::Nanos t) override;

  // One more thread takes part; call it before the thread starts, from the one
  // that starts it, so that time cannot pass before the new thread sleeps.
  void AddMember();
  void RemoveMember();
  // From now on nobody waits: the run is ending.
  void Release();

 private:
  void AdvanceIfAllAsleep();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  pc::Nanos now_;
  int members_ = 0;
  std::multiset<pc::Nanos> wakes_;
  bool released_ = false;
};

}  // namespace live_test
