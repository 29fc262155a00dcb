#include "platform/pc/Machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {
std::unique_ptr<Machine>& Installed() {
  static std::unique_ptr<Machine> machine;
  return machine;
}
}  // namespace

Machine::Machine(ClockKind clock, std::uint32_t heap_limit)
    : clock_(clock), heap_(heap_limit), cpu_(memory_) {}

Machine::~Machine() = default;

void Machine::RemoveIdleHook(IdleHook* hook) {
  hooks_.erase(std::remove(hooks_.begin(), hooks_.end(), hook), hooks_.end());
}

Nanos Machine::NextDue(Nanos now) const {
  Nanos next = kNever;
  for (const TimedDevice* device : devices_) next = std::min(next, device->NextEventTime());
  if (clock_.Kind() == ClockKind::kReal)
    for (const IdleHook* hook : hooks_) next = std::min(next, hook->NextWanted(now));
  return next;
}

void Machine::Synchronise() {
  const Nanos now = clock_.Now();
  for (TimedDevice* device : devices_) device->RunUntil(now);
  cpu_.DeliverInterrupts();
}

void Machine::Idle() {
  const Nanos now = clock_.Now();
  Nanos next = NextDue(now);
  if (clock_.Kind() == ClockKind::kFast) {
    if (next == kNever) {
      // Nothing can ever happen again: a real PC would hang here for good.
      std::fprintf(stderr, "machine: the program waits for something that never comes\n");
      std::exit(70);
    }
    clock_.WaitUntil(next);
  } else {
    // Never oversleep host events by more than a few milliseconds.
    next = std::min(next, now + 10 * kMillisecond);
    if (next > now) clock_.WaitUntil(next);
  }
  const Nanos after = clock_.Now();
  for (IdleHook* hook : hooks_) hook->OnIdle(after);
  for (TimedDevice* device : devices_) device->RunUntil(after);
  cpu_.DeliverInterrupts();
}

void Machine::WaitUntil(Nanos t) {
  while (clock_.Now() < t) {
    if (clock_.Kind() == ClockKind::kFast) {
      // A pause is an event of its own: jump to it or to anything due before it.
      const Nanos next = std::min(NextDue(clock_.Now()), t);
      clock_.WaitUntil(next);
      const Nanos after = clock_.Now();
      for (IdleHook* hook : hooks_) hook->OnIdle(after);
      for (TimedDevice* device : devices_) device->RunUntil(after);
      cpu_.DeliverInterrupts();
    } else {
      Idle();
    }
  }
}

Machine& TheMachine() {
  if (!Installed()) {
    std::fprintf(stderr, "machine: used before it was switched on\n");
    std::abort();
  }
  return *Installed();
}

bool MachineInstalled() {
  return Installed() != nullptr;
}

void InstallMachine(std::unique_ptr<Machine> machine) {
  Installed() = std::move(machine);
}

std::unique_ptr<Machine> RemoveMachine() {
  return std::move(Installed());
}

}  // namespace pc
