// The keyboard commands, with keys typed into the BIOS keyboard buffer and the
// line clock replaced by stand-ins that record their calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/ReceiverConfig.h"
#include "display/Display.h"
#include "platform/graphics/Graphics.h"
#include "tests/display/DisplayTestSupport.h"
#include "tests/support/RunCaptured.h"

namespace {

using display_testing::DisplayTest;
using display_testing::LineClockCalls;
using display_testing::StartingState;
using testing_support::ScratchDirectory;
using Calls = std::vector<std::string>;

class KeyCommandsTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    OpenScreen();
    PaintPattern();
    state_ = StartingState();
    // Lies between the limits 59000 and 65535, so both + and - can move it.
    Config.SweepDelay = 59500;
    // Whoever sees the help popup's beep answers it with a key.
    speaker_.OnTone = [this](unsigned hertz) {
      // Only the popup's 1000 Hz tone is answered; the 800 Hz tone of the exit gets no key.
      if (hertz == 1000) Type(" ");
    };
  }

  // One line's worth of typing, then the loop's call.
  void Press(const std::string& keys) {
    // The whole string is in the buffer before the single HandleKeys call, so several keys in one
    // string count as typed during the same line.
    Type(keys);
    HandleKeys(state_);
  }
  void PressScanCode(std::uint8_t code) {
    TypeScanCode(code);
    HandleKeys(state_);
  }

  ReceiveState state_;
};

TEST_F(KeyCommandsTest, SweepDelayMovesByOneWithinItsLimits) {
  struct Case {
    std::uint16_t Before;
    char Key;
    std::uint16_t After;
    bool Pending;
  };
  // At 65535 another + would wrap the 16-bit value to 0, so it is refused. A value already below
  // the lower limit is not pulled up to it: from 58000, - does nothing and + gives 58001. Pending
  // is set only when the value changed.
  const Case cases[] = {
      {60000, '+', 60001, true},  {65534, '+', 65535, true}, {65535, '+', 65535, false},
      {60000, '-', 59999, true},  {59001, '-', 59000, true}, {59000, '-', 59000, false},
      {58000, '-', 58000, false}, {58000, '+', 58001, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Before << " " << c.Key);
    Config.SweepDelay = c.Before;
    // Cleared for each case, or a flag left by the case before would hide a key that fails to set
    // it.
    state_.TimerReprogramPending = 0;
    Press(std::string(1, c.Key));
    EXPECT_EQ(Config.SweepDelay, c.After);
    EXPECT_EQ(state_.TimerReprogramPending, c.Pending ? 1 : 0);
  }
  EXPECT_TRUE(LineClockCalls().empty()) << "the loop reprograms the timer, not the key";
}

TEST_F(KeyCommandsTest, DigitsLengthenTheNextWaitAndZeroDoesNothing) {
  Press("5");
  // The digit is added to the ticks of the coming wait: 10 + 5 = 15, and below 10 + 9 = 19.
  EXPECT_EQ(state_.TicksPerLine, 15);
  state_.TicksPerLine = 10;
  Press("9");
  EXPECT_EQ(state_.TicksPerLine, 19);
  state_.TicksPerLine = 10;
  const std::vector<std::uint8_t> before = ScreenPixels();
  Press("0");
  Press("x");
  EXPECT_EQ(state_.TicksPerLine, 10);
  EXPECT_EQ(ScreenPixels(), before);
  EXPECT_TRUE(LineClockCalls().empty());
  // Keys without an effect are still taken out of the buffer.
  EXPECT_FALSE(Machine().keyboard().KeyAvailable());
}

TEST_F(KeyCommandsTest, BackspaceNudgesAndStopsTheNudge) {
  Press("\b");
  Press("\b");
  Press("\b");
  EXPECT_EQ(LineClockCalls(), (Calls{"Nudge on", "Nudge off", "Nudge on"}));
}

TEST_F(KeyCommandsTest, TopMovesOnlyTheRow) {
  // Any column but 0 would do; it shows that p leaves the column alone, where C sets it to 0.
  state_.Column = 300;
  const std::vector<std::uint8_t> before = ScreenPixels();
  Press("p");
  EXPECT_EQ(state_.Row, 1);
  EXPECT_EQ(state_.Column, 300);
  EXPECT_EQ(ScreenPixels(), before);
  EXPECT_TRUE(LineClockCalls().empty());
}

TEST_F(KeyCommandsTest, ClearLeavesOnlyGridAndHintThenWaitsForATick) {
  state_.Column = 300;
  Press("C");
  EXPECT_EQ(state_.Row, 1);
  EXPECT_EQ(state_.Column, 0);
  EXPECT_EQ(LineClockCalls(), Calls{"Resynchronise"});
  // The expected screen is built afterwards by the same two drawing calls, so any remnant of the
  // pattern would differ.
  const std::vector<std::uint8_t> cleared = ScreenPixels();
  ClearScreen();
  DrawGridAndHint();
  EXPECT_EQ(ScreenPixels(), cleared);
}

TEST_F(KeyCommandsTest, OnlyTheLastKeyOfALineCounts) {
  ScratchDirectory directory;
  const std::vector<std::uint8_t> before = ScreenPixels();
  Press("GCH");
  // Help ran: its beep, the screen as it was, then the tick wait; no grab, no clear.
  EXPECT_EQ(speaker_.Heard, (std::vector<unsigned>{1000, 0}));
  EXPECT_EQ(ScreenPixels(), before);
  EXPECT_EQ(LineClockCalls(), Calls{"Resynchronise"});
  EXPECT_FALSE(std::filesystem::exists("grab0.raw"));
  // Still the starting row; C would have moved it to 1.
  EXPECT_EQ(state_.Row, 200);
}

TEST_F(KeyCommandsTest, CursorAndFunctionKeysActByTheirScanCodes) {
  ScratchDirectory directory;
  // A cursor or function key acts as the letter whose ASCII code equals its scan code: 72 is H, 80
  // is P, 67 is C and 71 is G.
  PressScanCode(72);  // Up: H, help
  EXPECT_EQ(speaker_.Heard, (std::vector<unsigned>{1000, 0}));
  PressScanCode(80);  // Down: P
  EXPECT_EQ(state_.Row, 1);
  // P has just left the row at 1, so it is moved away to make the reset by C visible.
  state_.Row = 100;
  PressScanCode(67);  // F9: C
  EXPECT_EQ(state_.Row, 1);
  // The pattern has (5 * 7 + 5 * 3 + 5 / 5) % 16 = 3 here and no grid dot falls on it, so 0 means
  // the screen was cleared.
  EXPECT_EQ(ReadPixel(5, 5), 0);
  PressScanCode(71);  // Home: G
  EXPECT_TRUE(std::filesystem::exists("grab0.raw"));
  PressScanCode(59);  // F1: ';', nothing
  EXPECT_EQ(LineClockCalls(), (Calls{"Resynchronise", "Resynchronise", "StopLineClock",
                                     "StartLineClock", "Resynchronise"}));
}

TEST_F(KeyCommandsTest, HelpSwallowsTheEscThatClosesIt) {
  speaker_.OnTone = [this](unsigned hertz) {
    if (hertz == 1000) Type("\x1b");
  };
  Press("h");
  // An Esc left in the buffer or passed on to the command handling would have closed graphics and
  // ended the program.
  EXPECT_TRUE(GraphicsOpen()) << "the Esc only closed the popup";
  EXPECT_FALSE(Machine().keyboard().KeyAvailable());
  EXPECT_EQ(LineClockCalls(), Calls{"Resynchronise"});
}

TEST_F(KeyCommandsTest, GrabsStopTheClockAndTakeConsecutiveNumbers) {
  ScratchDirectory directory;
  // The upper-case name counts too, so numbering starts at 7.
  directory.Write("GRAB6.RAW", "x");
  FindNextGrabName(state_);
  Press("g");
  Press("G");
  // 640 * 480 pixels at one byte each.
  EXPECT_EQ(std::filesystem::file_size("grab7.raw"), 307200u);
  EXPECT_EQ(std::filesystem::file_size("grab8.raw"), 307200u);
  EXPECT_EQ(state_.GrabNumber, 9);
  EXPECT_EQ(state_.GrabFileName, "grab9.raw");
  EXPECT_EQ(LineClockCalls(), (Calls{"StopLineClock", "StartLineClock", "Resynchronise",
                                     "StopLineClock", "StartLineClock", "Resynchronise"}));
}

TEST_F(KeyCommandsTest, AGrabOverATakenNameGoesOnAfterTheNameItWrote) {
  ScratchDirectory directory;
  FindNextGrabName(state_);
  // The name is taken after FindNextGrabName chose it. The grab must leave these 6 bytes alone,
  // write grab1.raw instead and continue from there with grab2.raw.
  directory.Write("grab0.raw", "theirs");
  Press("g");
  EXPECT_EQ(std::filesystem::file_size("grab0.raw"), 6u);
  EXPECT_EQ(std::filesystem::file_size("grab1.raw"), 307200u);
  EXPECT_EQ(state_.GrabFileName, "grab2.raw");
}

// The exit ends the program, so it runs in a child; what the child did is
// reported after the closing lines by a handler run at exit.
void ReportAtExit() {
  std::printf("[calls:");
  for (const std::string& call : LineClockCalls()) std::printf(" %s", call.c_str());
  std::printf("] [graphics %s]\n", GraphicsOpen() ? "open" : "closed");
}

TEST_F(KeyCommandsTest, EscapeRestoresTheClockClosesGraphicsAndShowsTheSweepDelay) {
  Config.SweepDelay = 59500;
  const testing_support::Outcome outcome = testing_support::RunCaptured([this] {
    std::atexit(ReportAtExit);
    // One Press for each key, because only the last key of a call counts. The delay ends at 59500
    // + 3 - 1 = 59502.
    for (const char* keys : {"+", "+", "+", "-", "\b"}) Press(keys);
    Press("\x1b");
    // Printed only if Esc returned, which would break the exact comparison of the output below.
    std::printf("not reached\n");
  });
  EXPECT_EQ(outcome.Status, 0);
  EXPECT_EQ(outcome.Output,
            "Thanks for using Nimbrel!\n"
            "\n"
            "==> Exit value for \"Sweep Delay\" = 59502\n"
            "\n"
            "If necessary, update your configuration file.\n"
            "\n"
            "                                  ------\n"
            "Nimbrel is free software for weather-fax reception: use it, copy it,\n"
            "share it. While a picture comes in, press H for the list of keys;\n"
            "every setting is explained beside its value in skyrx.cfg.\n"
            "[calls: Nudge on StopLineClock WaitForCaptureDone] [graphics closed]\n");
}

TEST_F(KeyCommandsTest, EscapeSoundsItsToneBeforeItWaitsForTheBlock) {
  const testing_support::Outcome outcome = testing_support::RunCaptured([this] {
    // Printing the tone puts it in the same stream as the closing lines, so their order can be
    // compared.
    speaker_.OnTone = [](unsigned hertz) { std::printf("[tone %u]\n", hertz); };
    Press("\x1b");
  });
  EXPECT_EQ(outcome.Status, 0);
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the output and leaves the rest open.
  EXPECT_EQ(outcome.Output.rfind("[tone 800]\nThanks for using Nimbrel!\n", 0), 0u)
      << outcome.Output;
}

}  // namespace
