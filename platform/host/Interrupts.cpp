#include "platform/host/Interrupts.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace host {

namespace {

constexpr long kSecondChanceSeconds = 2;

std::atomic<unsigned> interrupts{0};
std::atomic<long> last_interrupt_ms{0};

long MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Two signals may be handled at once on two threads: the exchange puts them
// in an order, and the later one sees the earlier one's time.
void OnInterrupt(int) {
  const long now = MonotonicMilliseconds();
  const long before = last_interrupt_ms.exchange(now);
  if (before != 0 && now - before < kSecondChanceSeconds * 1000) _exit(130);
  interrupts.fetch_add(1);
}

// Types Esc for every interrupt that came since the last idle turn.
class InterruptKeys final : public pc::IdleHook {
 public:
  explicit InterruptKeys(pc::Machine& machine) : machine_(machine) {}
  void OnIdle(pc::Nanos) override {
    const unsigned now = interrupts.load();
    for (; seen_ != now; ++seen_) machine_.keyboard().TypeCharacter(27);
  }
  pc::Nanos NextWanted(pc::Nanos now) const override { return now + 50 * pc::kMillisecond; }

 private:
  pc::Machine& machine_;
  unsigned seen_ = 0;
};

}  // namespace

std::unique_ptr<pc::IdleHook> InstallInterruptKeys(pc::Machine& machine) {
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  // One handler at a time on a thread: a SIGTERM on the heels of a Ctrl+C must see it.
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  auto keys = std::make_unique<InterruptKeys>(machine);
  machine.AddIdleHook(keys.get());
  return keys;
}

}  // namespace host
