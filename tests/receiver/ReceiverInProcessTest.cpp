// The whole receiver in this process, from its start-up on: the real loop,
// demodulator, key commands and line clock on a fast machine whose card hears
// samples made to measure, with keys typed at their machine times. What it
// does is read at the ports (line starts, timer divisors) and in its grabs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/CaptureBuffers.h"
#include "platform/dos/Services.h"
#include "platform/host/HostSide.h"
#include "platform/host/KeyScript.h"
#include "platform/host/Settings.h"
#include "platform/pc/BiosDataArea.h"
#include "platform/pc/Chipset.h"
#include "platform/pc/Machine.h"
#include "receiver/StartUp.h"
#include "tests/capture/TestMachine.h"
#include "tests/support/RunCaptured.h"

namespace {

namespace fs = std::filesystem;
using Samples = std::function<std::uint8_t(std::uint64_t)>;

// Sample k of a triangle wave of the given frequency at 10000 samples a
// second: straight between samples, so its crossings are measured exactly.
std::uint8_t Triangle(double frequency, std::uint64_t k) {
  const double cycles = frequency * static_cast<double>(k) / 10000;
  const double phase = cycles - std::floor(cycles);
  const double wave = phase < 0.25 ? 4 * phase : phase < 0.75 ? 2 - 4 * phase : 4 * phase - 4;
  return static_cast<std::uint8_t>(std::lround(128 + 100 * wave));
}

// What the receiver did at the ports, in order: each capture block it started
// (with the tick count then) and each divisor it gave the timer.
struct PortTrace {
  std::vector<std::uint32_t> LineStarts;
  std::vector<std::string> Timer;  // "59660 before line 9"
  int TimerBytes = -1;             // bytes of a divisor still to come after 43h 36h
  std::uint16_t Divisor = 0;

  void See(bool write, std::uint16_t port, std::uint8_t value) {
    if (!write) return;
    if (port == 0x22C && value == 0x24) {  // the DSP's record command
      LineStarts.push_back(pc::TheMachine().memory().Read32(pc::kTickCountAddress));
    } else if (port == 0x43 && value == 0x36) {
      TimerBytes = 2;
      Divisor = 0;
    } else if (port == 0x40 && TimerBytes > 0) {
      Divisor = static_cast<std::uint16_t>(TimerBytes == 2 ? value : Divisor | (value << 8));
      if (--TimerBytes == 0)
        Timer.push_back(std::to_string(Divisor) + " before line " +
                        std::to_string(LineStarts.size() + 1));
    }
  }

  // Every divisor, then every line that does not start ten ticks after the one before.
  void Print() const {
    for (const std::string& programming : Timer) std::printf("timer %s\n", programming.c_str());
    for (std::size_t n = 1; n < LineStarts.size(); ++n) {
      const long ticks = static_cast<long>(LineStarts[n] - LineStarts[n - 1]);
      if (ticks != 10) std::printf("line %zu starts %ld ticks after line %zu\n", n + 1, ticks, n);
    }
  }
};

PortTrace Trace;

// Switches on a machine as skyrx's boot does, without a window, and starts the
// receiver in the current directory; it ends through the program's own exit.
[[noreturn]] void Receive(Samples samples, const std::string& keys) {
  pc::InstallMachine(
      std::make_unique<pc::Machine>(pc::ClockKind::kFast, host::kProgramHeapRequest));
  pc::Machine& machine = pc::TheMachine();
  dos::InstallHeapReport();
  pc::InstallChipset(machine, {}, std::make_unique<capture_test::FunctionSource>(samples));
  dos::SetDateAndTime(1994, 3, 5, 9, 7, 0);
  std::string error;
  const auto typed = host::ParseKeys(keys, error);
  if (!typed) {
    std::printf("%s\n", error.c_str());
    std::exit(2);
  }
  auto parts = std::make_unique<host::HostSide>();
  parts->Typist = std::make_unique<host::KeyScript>(machine, *typed, false);
  machine.AddDevice(parts->Typist.get());
  machine.AttachHost(std::move(parts));
  Trace = {};
  machine.ports().Listen(
      [](bool write, std::uint16_t port, std::uint8_t value) { Trace.See(write, port, value); });
  std::atexit([] {
    std::printf("[trace]\n");
    Trace.Print();
  });
  char program[] = "skyrx";
  char* arguments[] = {program, nullptr};
  StartReceiver(1, arguments);
}

class ReceiverInProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", "skyrx.cfg");  // 59659, 1500..2300
  }
  // The run's trace, after the closing lines; the whole output when there is none.
  static std::string TraceOf(const testing_support::Outcome& outcome) {
    const auto at = outcome.Output.find("[trace]\n");
    return at == std::string::npos ? outcome.Output : outcome.Output.substr(at + 8);
  }
  static std::vector<std::uint8_t> Grab(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  testing_support::ScratchDirectory scratch_;
};

struct KeyCase {
  const char* Name;
  const char* Keys;
  const char* Trace;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.Name;
}

class KeysOnTheLineClockTest : public ReceiverInProcessTest,
                               public ::testing::WithParamInterface<KeyCase> {};

// Lines start every 10 ticks (0.5 s) from the first tick after the welcome
// screen, about 1.4 s into the run, so line n starts at about 0.9 + n / 2 s. A
// key is seen when the block in flight at its time has ended, and acts before
// the next line starts: Esc at 9 s ends the run after line 16 (or earlier
// when a digit, a clear or a nudge has made lines longer).
TEST_P(KeysOnTheLineClockTest, ActBetweenLines) {
  const auto outcome = testing_support::RunCaptured(
      [] { Receive([](std::uint64_t k) { return Triangle(1900, k); }, GetParam().Keys); });
  EXPECT_EQ(outcome.Status, 0) << outcome.Output;
  EXPECT_EQ(TraceOf(outcome), GetParam().Trace);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeysOnTheLineClockTest,
    ::testing::Values(
        KeyCase{"NoKey", "9:Esc", "timer 59659 before line 1\ntimer 0 before line 17\n"},
        // The digit lengthens one wait by its value.
        KeyCase{"Digit", "4.1:5 9:Esc",
                "timer 59659 before line 1\ntimer 0 before line 16\n"
                "line 7 starts 15 ticks after line 6\n"},
        // The new sweep delay reaches the timer at the next line start, once.
        KeyCase{"Plus", "4.1:+ 9:Esc",
                "timer 59659 before line 1\ntimer 59660 before line 7\ntimer 0 before line 17\n"},
        // A nudge after a + holds until it is ended, not just for a line.
        KeyCase{"NudgeAfterPlus", "3.1:+ 4.1:Backspace 9:Esc",
                "timer 59659 before line 1\ntimer 59660 before line 5\n"
                "timer 59876 before line 7\ntimer 0 before line 17\n"},
        // + during a nudge ends it at the next line start; the nudge stays
        // disarmed, so the next Backspace loads the sweep delay and only the
        // one after starts a nudge again.
        KeyCase{"PlusDuringANudge", "3.1:Backspace 4.1:+ 5.1:Backspace 6.1:Backspace 9:Esc",
                "timer 59659 before line 1\ntimer 59876 before line 5\n"
                "timer 59660 before line 7\ntimer 59660 before line 9\n"
                "timer 59876 before line 11\ntimer 0 before line 16\n"},
        // The clear comes when the block has ended 9.9 ticks into its line: the
        // next tick ends its wait, and the line starts 10 ticks after that
        // mark, 19 after the line before.
        KeyCase{"Clear", "4.1:c 9:Esc",
                "timer 59659 before line 1\ntimer 0 before line 16\n"
                "line 7 starts 19 ticks after line 6\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The first pixel of the first line finds its first crossing and not its
// second, so it repeats the previous level, which starts at 0 (white); the
// rest of that line hears 1900 Hz (level 8). The second line hears 1500 Hz
// (level 0), and row 1 shows the pair's root mean square.
TEST_F(ReceiverInProcessTest, TheFirstLineStartsFromLevelZero) {
  const auto outcome = testing_support::RunCaptured([] {
    Receive(
        [](std::uint64_t k) -> std::uint8_t {
          if (k >= BlockSamples) return Triangle(1500, k);
          if (k <= 8) return 50;
          if (k <= 16) return 200;
          return Triangle(1900, k);
        },
        "4:G 5:Esc");
  });
  ASSERT_EQ(outcome.Status, 0) << outcome.Output;
  const std::vector<std::uint8_t> grab = Grab("grab0.raw");
  ASSERT_EQ(grab.size(), 307200u);
  const std::uint8_t* row1 = &grab[640];
  EXPECT_EQ(row1[0], 0) << "pixel 0: levels 0 and 0";
  for (int x = 2; x < 620; ++x) ASSERT_EQ(row1[x], 6) << "levels 8 and 0 at pixel " << x;
}

}  // namespace
