// The machine's core: heap, ports, processor, keyboard buffer, idle and time,
// the DOS clock on the BIOS tick count.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/dos/Services.h"
#include "platform/pc/BiosDataArea.h"
#include "platform/pc/Machine.h"
#include "platform/pc/Pc.h"
#include "tests/support/RunCaptured.h"

namespace {

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::InstallMachine(std::make_unique<pc::Machine>(pc::ClockKind::kFast, 200000));
  }
  void TearDown() override { pc::RemoveMachine(); }
  pc::Machine& M() { return pc::TheMachine(); }
};

TEST_F(MachineTest, HeapKeepsItsLimitAndDmaBlocksStayInOnePage) {
  pc::DosHeap heap(200000);
  EXPECT_FALSE(heap.Allocate(65026));
  ASSERT_TRUE(heap.Allocate(65025));
  // Sweep the heap with capture-sized blocks: none may straddle a 64 KiB page.
  for (int block = 0; block < 12; ++block) {
    auto buffer = heap.AllocateWithinPage(10000);
    if (!buffer) break;
    const std::uint32_t first = buffer->Physical();
    EXPECT_EQ(first >> 16, (first + 9999) >> 16) << block;
    EXPECT_LE(heap.Used(), heap.Limit());
  }
  EXPECT_FALSE(heap.Allocate(65025));
}

// The heap reports through whatever DOS installed; with nothing installed the
// program still ends, with the same status.
TEST_F(MachineTest, AnExhaustedHeapEndsTheProgramWithError203) {
  for (const bool dos_installed : {true, false}) {
    SCOPED_TRACE(dos_installed ? "DOS's report" : "no report");
    const auto outcome = testing_support::RunCaptured([dos_installed] {
      pc::InstallMachine(std::make_unique<pc::Machine>(pc::ClockKind::kFast, 70000));
      if (dos_installed) dos::InstallHeapReport();
      GetMem(65025);
      GetMem(10000);
      std::printf("not reached\n");
    });
    EXPECT_EQ(outcome.Output,
              dos_installed ? "Runtime error 203 at heap allocation of 10000 bytes.\n" : "");
    EXPECT_EQ(outcome.Status, 203);
  }
}

TEST_F(MachineTest, UnclaimedPortsReadFFAndClaimedOnesReachTheirDevice) {
  int written = -1;
  M().ports().Claim(
      0x300, 0x301, [](std::uint16_t port) { return std::uint8_t(port & 1); },
      [&](std::uint16_t, std::uint8_t value) { written = value; });
  EXPECT_EQ(InPort(0x2F0), 0xFF);
  EXPECT_EQ(InPort(0x301), 1);
  EXPECT_EQ(InPortWord(0x300), 0x0100);
  OutPort(0x300, 0x5A);
  EXPECT_EQ(written, 0x5A);
}

TEST_F(MachineTest, InterruptsRunThroughTheirVectorOnlyWithTheFlagSet) {
  static int runs = 0;
  runs = 0;
  bool pending = true;
  M().cpu().ConnectInterruptController([&] {
    if (!pending) return -1;
    pending = false;
    return 0x0D;
  });
  M().cpu().SetVector(0x0D, HandlerAddress([] { ++runs; }));
  DisableInterrupts();
  M().Synchronise();
  EXPECT_EQ(runs, 0);
  EnableInterrupts();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(HandlerAddress([] {}).Segment, pc::Cpu::kHandlerSegment);
}

TEST_F(MachineTest, ExtendedKeysArriveAsZeroThenTheScanCode) {
  pc::KeyboardBuffer& keys = M().keyboard();
  keys.TypeCharacter('g');
  keys.TypeScanCode(72);
  EXPECT_EQ(keys.Keystrokes(), 2u);
  EXPECT_EQ(dos::ReadKey(), 'g');
  EXPECT_EQ(dos::ReadKey(), 0);
  EXPECT_TRUE(dos::KeyPressed());
  EXPECT_EQ(dos::ReadKey(), 72);
  EXPECT_FALSE(dos::KeyPressed());
  for (int i = 0; i < 20; ++i) keys.TypeCharacter('x');
  EXPECT_EQ(keys.Keystrokes(), pc::KeyboardBuffer::kCapacity);
}

// Once a signal has come, no typist's key goes in, and the Esc that ends the
// run goes in alone, once what waited has been read.
TEST_F(MachineTest, AShutBufferKeepsWhatWaitsAndTakesOnlyAKeyTypedAlone) {
  pc::KeyboardBuffer& keys = M().keyboard();
  keys.TypeScanCode(72);
  keys.ShutToTypists();
  keys.TypeCharacter('g');
  keys.TypeScanCode(71);
  EXPECT_FALSE(keys.TypeAlone(27));
  EXPECT_EQ(dos::ReadKey(), 0);
  EXPECT_FALSE(keys.TypeAlone(27));  // the scan code still waits
  EXPECT_EQ(dos::ReadKey(), 72);
  EXPECT_TRUE(keys.TypeAlone(27));
  EXPECT_FALSE(keys.TypeAlone(27));
  EXPECT_EQ(dos::ReadKey(), 27);
  EXPECT_FALSE(dos::KeyPressed());
}

class Edge : public pc::TimedDevice {
 public:
  explicit Edge(pc::Nanos at) : at_(at) {}
  pc::Nanos NextEventTime() const override { return fired_ ? pc::kNever : at_; }
  void RunUntil(pc::Nanos now) override {
    if (now >= at_) fired_ = true;
  }
  bool fired_ = false;

 private:
  pc::Nanos at_;
};

TEST_F(MachineTest, FastClockJumpsToTheNextEventAndPausesAreEventsToo) {
  Edge edge(3 * pc::kSecond);
  M().AddDevice(&edge);
  Idle();
  EXPECT_TRUE(edge.fired_);
  EXPECT_EQ(M().clock().Now(), 3 * pc::kSecond);
  dos::Delay(250);
  EXPECT_EQ(M().clock().Now(), 3 * pc::kSecond + 250 * pc::kMillisecond);
}

// A host waiter that sleeps as the clock would and notes what it was asked.
class NotingWaiter : public pc::HostWaiter {
 public:
  void WaitUntil(pc::Clock& clock, pc::Nanos until) override {
    asked.push_back(until - clock.Now());
    clock.WaitUntil(until);
  }
  std::vector<pc::Nanos> asked;  // how far ahead each wait reached
};

class QuietHook : public pc::IdleHook {
 public:
  void OnIdle(pc::Nanos) override { ++turns; }
  int turns = 0;
};

TEST(RealClockTest, WaitsThroughTheHostWaiterUntilTheNextEventAndLooksAgainWhenNoneIsDue) {
  pc::Machine machine(pc::ClockKind::kReal, 200000);
  NotingWaiter waiter;
  QuietHook hook;  // wants no turn of its own: it must not shorten the waits
  machine.SetWaiter(&waiter);
  machine.AddIdleHook(&hook);
  Edge edge(machine.clock().Now() + 200 * pc::kMillisecond);
  machine.AddDevice(&edge);
  while (!edge.fired_) machine.Idle();
  ASSERT_FALSE(waiter.asked.empty());
  EXPECT_GT(waiter.asked.front(), 100 * pc::kMillisecond);  // one wait, not 10 ms polls
  EXPECT_LE(waiter.asked.front(), 200 * pc::kMillisecond);

  // Nothing due: the real clock does not give up, as the host may still type a key.
  waiter.asked.clear();
  machine.Idle();
  ASSERT_EQ(waiter.asked.size(), 1u);
  EXPECT_GT(waiter.asked.front(), 50 * pc::kMillisecond);
  EXPECT_GE(hook.turns, 2);  // a turn after every wait

  machine.SetWaiter(nullptr);  // the clock's own sleep again
  const pc::Nanos before = machine.clock().Now();
  machine.WaitUntil(before + 5 * pc::kMillisecond);
  EXPECT_EQ(waiter.asked.size(), 1u);
  EXPECT_GE(machine.clock().Now(), before + 5 * pc::kMillisecond);
}

TEST(VgaTest, RecordsTheRowsWrittenAndWhetherAColourChanged) {
  pc::Vga vga;
  EXPECT_TRUE(vga.ColoursChanged());  // entering the mode changes everything
  EXPECT_TRUE(vga.RowChanged(0) && vga.RowChanged(479));
  vga.ForgetChanges();
  const std::uint64_t generation = vga.Generation();

  vga.SetPixel(5, 17, 3);
  vga.SetPixel(639, 479, 9);
  for (int y = 0; y < pc::Vga::kHeight; ++y) EXPECT_EQ(vga.RowChanged(y), y == 17 || y == 479) << y;
  EXPECT_FALSE(vga.ColoursChanged());
  EXPECT_NE(vga.Generation(), generation);

  struct Case {
    const char* Name;
    void (*Change)(pc::Vga&);
    bool AllRows, Colours;
  };
  for (const Case& c : {
           Case{"palette register", [](pc::Vga& v) { v.SetPaletteRegister(2, 40); }, false, true},
           Case{"DAC register",
                [](pc::Vga& v) {
                  v.SetDac(40, {1, 2, 3});
                },
                false, true},
           Case{"pixels written directly", [](pc::Vga& v) { v.MutablePixels()[0] = 1; }, true,
                false},
           Case{"mode set", [](pc::Vga& v) { v.SetMode(); }, true, true},
       }) {
    vga.ForgetChanges();
    const std::uint64_t before = vga.Generation();
    c.Change(vga);
    EXPECT_EQ(vga.ColoursChanged(), c.Colours) << c.Name;
    EXPECT_EQ(vga.RowChanged(0) && vga.RowChanged(240) && vga.RowChanged(479), c.AllRows) << c.Name;
    EXPECT_NE(vga.Generation(), before) << c.Name;
  }
}

TEST_F(MachineTest, DateAndTimeFollowTheTickCountAcrossMidnight) {
  dos::SetDateAndTime(1994, 3, 5, 9, 7, 30);
  dos::Time time = dos::GetTime();
  EXPECT_EQ(time.Hour, 9);
  EXPECT_EQ(time.Minute, 7);
  EXPECT_EQ(time.Second, 30);
  dos::Date date = dos::GetDate();
  EXPECT_EQ(date.Year, 1994);
  EXPECT_EQ(date.Day, 5);
  EXPECT_EQ(date.DayOfWeek, 6);  // a Saturday
  // The BIOS rolled over: count back near 0, the flag set.
  dos::SetDateAndTime(1999, 12, 31, 23, 59, 0);
  M().memory().Write32(pc::kTickCountAddress, 91);
  M().memory().Write8(pc::kMidnightFlagAddress, 1);
  time = dos::GetTime();
  EXPECT_EQ(time.Hour, 0);
  EXPECT_EQ(time.Minute, 0);
  EXPECT_EQ(time.Second, 4);
  date = dos::GetDate();
  EXPECT_EQ(date.Year, 2000);
  EXPECT_EQ(date.Month, 1);
  EXPECT_EQ(date.Day, 1);
  EXPECT_EQ(dos::GetDate().Day, 1);  // the flag counts once
}

}  // namespace
