#include "platform/host/Interrupts.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace host {

namespace {

constexpr long kSecondChanceSeconds = 2;
constexpr std::uint8_t kEsc = 27;

// What the handler leaves for the machine: the first signal taken, 0 for none.
std::atomic<int> first_signal{0};
std::atomic<long> last_interrupt_ms{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long>::is_always_lock_free,
              "a signal handler may touch only lock-free atomics");

long MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Two signals may be handled at once on two threads: the exchange puts them
// in an order, and the later one sees the earlier one's time.
void OnInterrupt(int signal) {
  const long now = MonotonicMilliseconds();
  const long before = last_interrupt_ms.exchange(now);
  if (before != 0 && now - before < kSecondChanceSeconds * 1000) _exit(130);
  int none = 0;
  first_signal.compare_exchange_strong(none, signal);
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "Ctrl+C";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "SIGHUP";
  }
}

// Once a signal has come, the keyboard is shut to every typist and Esc goes
// in alone whenever the buffer is empty: the receiver acts on the last key a
// line brings, so an Esc with another key typed after it would be lost, and a
// key that waited opens the help popup, which takes an Esc of its own.
class InterruptKeys final : public pc::IdleHook {
 public:
  explicit InterruptKeys(pc::Machine& machine) : machine_(machine) {}
  void OnIdle(pc::Nanos) override {
    if (!ending_) {
      const int signal = first_signal.load();
      if (signal == 0) return;
      ending_ = true;
      machine_.keyboard().ShutToTypists();
      std::fprintf(stderr,
                   "skyrx: %s: ending the run (a second signal within %ld s ends it at once)\n",
                   SignalName(signal), kSecondChanceSeconds);
    }
    machine_.keyboard().TypeAlone(kEsc);
  }
  pc::Nanos NextWanted(pc::Nanos now) const override { return now + 50 * pc::kMillisecond; }

 private:
  pc::Machine& machine_;
  bool ending_ = false;
};

}  // namespace

std::unique_ptr<pc::IdleHook> InstallInterruptKeys(pc::Machine& machine) {
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  // The handler only takes note: a read or a wait it breaks into goes on.
  action.sa_flags = SA_RESTART;
  // One handler at a time on a thread: a SIGTERM on the heels of a Ctrl+C must see it.
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the program was started with ignored stays ignored: nohup's
    // SIGHUP, a background job's Ctrl+C.
    struct sigaction given {};
    sigaction(signal, nullptr, &given);
    if (given.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
  }
  auto keys = std::make_unique<InterruptKeys>(machine);
  machine.AddIdleHook(keys.get());
  return keys;
}

}  // namespace host
