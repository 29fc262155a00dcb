/*
 * Sleepers file their wake times in one multiset under a mutex; the call that finds all members
 * asleep moves the time on and wakes those due.
 */
#include "tests/live/SimulatedClock.h"

namespace live_test {

pc::Nanos SimulatedClock::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void SimulatedClock::AdvanceIfAllAsleep() {
  if (static_cast<int>(wakes_.size()) < members_ || wakes_.empty()) return;
  // A woken thread's entry stays until that thread erases it, so time cannot jump again before it
  // runs.
  if (*wakes_.begin() > now_) now_ = *wakes_.begin();
  changed_.notify_all();
}

void SimulatedClock::SleepUntil(pc::Nanos t) {
  std::unique_lock lock(mutex_);
  if (released_ || t <= now_) return;
  const auto wake = wakes_.insert(t);
  AdvanceIfAllAsleep();
  changed_.wait(lock, [&] { return released_ || now_ >= t; });
  wakes_.erase(wake);
}

void SimulatedClock::AddMember() {
  std::lock_guard lock(mutex_);
  ++members_;
}

void SimulatedClock::RemoveMember() {
  std::lock_guard lock(mutex_);
  --members_;
  // The members left may all be asleep already.
  AdvanceIfAllAsleep();
}

void SimulatedClock::Release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

}  // namespace live_test
