// The line clock on the assembled machine: the timer's ports, the tick waits,
// the correction of the time of day, the nudge, and the BIOS roll-over.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "capture/Capture.h"
#include "common/ReceiverConfig.h"
#include "platform/pc/BiosDataArea.h"
#include "tests/capture/Stubs.h"
#include "tests/capture/TestMachine.h"

namespace {

constexpr std::uint32_t Day = pc::kTicksPerDay;

class LineClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capture_test::DefaultConfig();
    capture_test::InstallTestMachine();
  }
  void TearDown() override { pc::RemoveMachine(); }
  pc::Machine& M() { return pc::TheMachine(); }
  std::uint8_t MidnightFlag() { return M().memory().Read8(pc::kMidnightFlagAddress); }

  // Seconds a line of `ticks` ticks lasts at `divisor`.
  static double LineSeconds(int ticks, double divisor) { return ticks * divisor / 1193182.0; }

  // Waits for the next tick and marks it, as the loop's start does.
  void MarkATick(ReceiveState& State) {
    State.LineMark = ReadTickCount();
    WaitForTickChange(State.LineMark);
    State.LineMark = ReadTickCount();
  }
  double SecondsOfWaitLineTicks(ReceiveState& State) {
    const std::uint64_t from = MachineMicroseconds();
    WaitLineTicks(State);
    return static_cast<double>(MachineMicroseconds() - from) / 1e6;
  }
};

TEST_F(LineClockTest, CorrectClockDividesTheFastTicksByOnePointOne) {
  struct Case {
    std::uint32_t Start, Stop, Corrected;
    std::uint8_t FlagBefore, FlagAfter;
  };
  for (const Case& c : {
           Case{500, 555, 550, 0, 0},
           Case{500, 516, 515, 0, 0},  // 16 / 1.1 = 14.55 rounds to 15
           Case{500, 500, 500, 0, 0},  // no tick passed: written back unchanged
           // The BIOS rolled over while the clock ran fast. 110 fast ticks are 100 true
           // ones, which still pass midnight: the date advances.
           Case{Day - 50, 60, 50, 1, 1},
           // 320 fast ticks are 291 true ones: true time is 9 ticks before midnight.
           Case{Day - 300, 20, Day - 9, 1, 0},
           // 110 fast ticks are 100 true ones, which end exactly at midnight: the
           // count starts again from 0 and the date advances.
           Case{Day - 100, 10, 0, 1, 1},
       }) {
    SCOPED_TRACE(testing::Message() << c.Start << " to " << c.Stop);
    M().memory().Write8(pc::kMidnightFlagAddress, c.FlagBefore);
    CorrectClock(c.Start, c.Stop);
    EXPECT_EQ(ReadTickCount(), c.Corrected);
    EXPECT_EQ(MidnightFlag(), c.FlagAfter);
  }
}

TEST_F(LineClockTest, TheTimerIsProgrammedOnChannelZeroInModeThreeLowByteFirst) {
  capture_test::PortLog log(M());
  SetTimerDivisor(59659);
  RestoreTimer();
  EXPECT_EQ(log.Writes(), (std::vector<std::string>{"W 43 36", "W 40 0B", "W 40 E9", "W 43 36",
                                                    "W 40 00", "W 40 00"}));
}

TEST_F(LineClockTest, StoppingTheLineClockRestoresTheTimerAndCorrectsTheCount) {
  ReceiveState State{};
  capture_test::PortLog log(M());
  WriteTickCount(500);
  StartLineClock(State);
  EXPECT_EQ(State.ClockStartTicks, 500u);
  EXPECT_EQ(State.LineClockRunning, 1);
  EXPECT_EQ(log.TimerDivisors(), std::vector<std::uint16_t>{59659});
  while (ReadTickCount() < 555) Idle();
  StopLineClock(State);
  EXPECT_EQ(State.ClockStopTicks, 555u);
  EXPECT_EQ(ReadTickCount(), 550u);
  EXPECT_EQ(State.LineClockRunning, 0);
  EXPECT_EQ(log.TimerDivisors(), (std::vector<std::uint16_t>{59659, 0}));
  // The standard rate is back: 18.2 ticks a second.
  M().WaitUntil(M().clock().Now() + 10 * pc::kSecond);
  EXPECT_NEAR(ReadTickCount(), 550 + 182, 1);
}

TEST_F(LineClockTest, ALineLastsTenTicksOfTheSweepDelayAndANudgeChangesItAtOnce) {
  ReceiveState State{};
  State.TicksPerLine = 10;
  State.NudgeArmed = 1;
  StartLineClock(State);
  MarkATick(State);
  EXPECT_NEAR(SecondsOfWaitLineTicks(State), LineSeconds(10, 59659), 2e-6);

  capture_test::PortLog log(M());
  Nudge(State);  // mid-line: a new period starts at once
  EXPECT_EQ(log.TimerDivisors(), std::vector<std::uint16_t>{NudgeDivisor});
  EXPECT_EQ(State.NudgeArmed, 0);
  State.LineMark = ReadTickCount();
  EXPECT_NEAR(SecondsOfWaitLineTicks(State), 0.50182, 1e-5);

  Nudge(State);
  EXPECT_EQ(log.TimerDivisors(), (std::vector<std::uint16_t>{NudgeDivisor, 59659}));
  EXPECT_EQ(State.NudgeArmed, 1);
}

TEST_F(LineClockTest, AfterAResynchronisationTheLineStartsTicksPerLineLessOneAfterTheNextTick) {
  ReceiveState State{};
  State.TicksPerLine = 10;
  StartLineClock(State);
  MarkATick(State);
  M().WaitUntil(M().clock().Now() + 123 * pc::kMillisecond);  // a command that took a while
  Resynchronise(State);
  const std::uint32_t tick = ReadTickCount();
  EXPECT_EQ(tick, State.LineMark + 1);
  WaitLineTicks(State);
  EXPECT_EQ(ReadTickCount(), tick + 9);
}

TEST_F(LineClockTest, ALongerTicksPerLineLengthensTheWait) {
  ReceiveState State{};
  StartLineClock(State);
  for (std::uint16_t ticks : {10, 15, 10, 19}) {
    State.TicksPerLine = ticks;
    MarkATick(State);
    EXPECT_NEAR(SecondsOfWaitLineTicks(State), LineSeconds(ticks, 59659), 2e-6);
  }
}

TEST_F(LineClockTest, TheLineWaitHoldsAcrossTheBiosRollOver) {
  ReceiveState State{};
  State.TicksPerLine = 10;
  StartLineClock(State);
  MarkATick(State);
  WriteTickCount(Day - 3);
  State.LineMark = ReadTickCount();
  EXPECT_NEAR(SecondsOfWaitLineTicks(State), LineSeconds(10, 59659), 0.051);
  EXPECT_EQ(ReadTickCount(), 7u);
  EXPECT_EQ(MidnightFlag(), 1);
}

// On the real clock the host may wake the machine late: a loaded host, or the
// receiver stopped for 2 s. The machine then runs from tick to tick until it
// has caught up, so the line wait takes each mark on its own tick and every
// line keeps its length, as on the PC whose processor saw every tick. A host
// too far ahead to catch up (10 s) is jumped to at once, and said so.
TEST_F(LineClockTest, OnTheRealClockTheLineWaitSeesEveryTickAfterALateWake) {
  struct Case {
    pc::Nanos Stall;
    bool CaughtUpTickByTick;
  };
  for (const Case& c : {Case{2 * pc::kSecond, true}, Case{10 * pc::kSecond, false}}) {
    SCOPED_TRACE(testing::Message() << c.Stall / pc::kSecond << " s late");
    pc::RemoveMachine();
    capture_test::SteppedHostClock host;
    capture_test::InstallRealTestMachine(host);
    testing::internal::CaptureStderr();
    ReceiveState State{};
    State.TicksPerLine = 10;
    StartLineClock(State);
    State.LineMark = ReadTickCount();
    WaitForTickChange(State.LineMark);
    State.LineMark = ReadTickCount();
    std::vector<std::uint32_t> marks{State.LineMark};
    std::vector<std::uint64_t> starts{MachineMicroseconds()};
    for (int line = 0; line < 40; ++line) {
      if (line == 4) host.Pass(c.Stall);
      WaitLineTicks(State);
      State.LineMark = ReadTickCount();
      marks.push_back(State.LineMark);
      starts.push_back(MachineMicroseconds());
    }
    const std::string said = testing::internal::GetCapturedStderr();
    int long_lines = 0;
    for (std::size_t i = 1; i < marks.size(); ++i) {
      // (The line after a jump begins where the jump landed, between two ticks.)
      const bool after_jump = i >= 2 && marks[i - 1] - marks[i - 2] != 10u;
      if (marks[i] - marks[i - 1] == 10u) {
        if (after_jump) continue;
        EXPECT_NEAR(static_cast<double>(starts[i] - starts[i - 1]), 1e6 * LineSeconds(10, 59659),
                    1)
            << "line " << i;
      } else {
        ++long_lines;
      }
    }
    pc::Machine& machine = pc::TheMachine();
    EXPECT_EQ(machine.clock().Now(), machine.clock().HostNow()) << "caught up";
    if (c.CaughtUpTickByTick) {
      EXPECT_EQ(long_lines, 0);
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(long_lines, 1);
      EXPECT_NE(said.find("behind the host's clock"), std::string::npos) << said;
    }
    StopLineClock(State);
  }
}

}  // namespace
