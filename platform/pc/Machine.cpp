#include "platform/pc/Machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/pc/Chipset.h"

namespace pc {

namespace {
std::unique_ptr<Machine>& Installed() {
  static std::unique_ptr<Machine> machine;
  return machine;
}
}  // namespace

Machine::Machine(ClockKind clock, std::uint32_t heap_limit, HostClock& host)
    : clock_(clock, host), heap_(heap_limit), cpu_(memory_) {}

Machine::~Machine() {
  // The host's parts first: a window or an audio thread may still reach for the chips.
  host_.reset();
  chipset_.reset();
}

void Machine::SetChipset(std::unique_ptr<Chipset> chips) {
  chipset_ = std::move(chips);
}

Nanos Machine::NextDeviceEvent() const {
  Nanos next = kNever;
  for (const TimedDevice* device : devices_) next = std::min(next, device->NextEventTime());
  return next;
}

Nanos Machine::NextDue(Nanos now) const {
  Nanos next = NextDeviceEvent();
  if (clock_.Kind() == ClockKind::kReal)
    for (const IdleHook* hook : hooks_) next = std::min(next, hook->NextWanted(now));
  return next;
}

void Machine::Synchronise() {
  const Nanos now = clock_.Now();
  for (TimedDevice* device : devices_) device->RunUntil(now);
  cpu_.DeliverInterrupts();
}

Nanos Machine::NextStop(Nanos now) const {
  const Nanos next = NextDue(now);
  if (clock_.Kind() == ClockKind::kFast || next != kNever) return next;
  // Nothing is due, but on the real clock the host may still bring something
  // (a key typed into the window): look again now and then.
  return now + 100 * kMillisecond;
}

void Machine::CatchUp(Nanos target) {
  // A late wake (a loaded host, a stopped process) finds the host's clock
  // ahead. Machine time goes on from one due event to the next, as fast as the
  // program runs, so that it sees every tick and every block in its turn, as
  // the PC's processor did; the host's parts get their turn at each step.
  const Nanos host = clock_.HostNow();
  const Nanos behind = host - clock_.Now();
  if (behind > Clock::kLongestLag) {
    // Too far behind to catch up: the time between is lost, as the devices
    // count it when they jump.
    if (!said_behind_)
      std::fprintf(stderr, "machine: %.1f s behind the host's clock; time jumps ahead\n",
                   static_cast<double>(behind) / static_cast<double>(kSecond));
    said_behind_ = true;
    clock_.MoveTo(host);
    return;
  }
  Nanos stop = std::min(host, NextDeviceEvent());
  if (target > clock_.Now()) stop = std::min(stop, target);
  clock_.MoveTo(stop);
}

void Machine::AdvanceTo(Nanos target) {
  if (clock_.Kind() == ClockKind::kFast) {
    if (target > clock_.Now()) clock_.WaitUntil(target);
  } else {
    if (target > clock_.HostNow()) {
      if (waiter_)
        waiter_->WaitUntil(clock_, target);
      else
        clock_.WaitUntil(target);
    }
    CatchUp(target);
  }
  const Nanos after = clock_.Now();
  for (IdleHook* hook : hooks_) hook->OnIdle(after);
  for (TimedDevice* device : devices_) device->RunUntil(after);
  cpu_.DeliverInterrupts();
}

void Machine::Idle() {
  const Nanos next = NextStop(clock_.Now());
  if (next == kNever) {
    // Nothing can ever happen again: a real PC would hang here for good.
    std::fprintf(stderr, "machine: the program waits for something that never comes\n");
    std::exit(70);
  }
  AdvanceTo(next);
}

void Machine::WaitUntil(Nanos t) {
  // A pause is an event of its own: time stops at it or at anything due before it.
  while (clock_.Now() < t) AdvanceTo(std::min(NextStop(clock_.Now()), t));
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
