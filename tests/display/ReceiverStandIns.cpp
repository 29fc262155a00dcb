// Stand-ins for the line clock: they record what the display room asked of
// them and move the record's fields as the real line clock does, without a
// timer behind them.
#include "capture/Capture.h"
#include "platform/pc/BiosDataArea.h"
#include "tests/display/DisplayTestSupport.h"

namespace {
std::uint32_t Ticks() {
  return pc::TheMachine().memory().Read32(pc::kTickCountAddress);
}
void Record(const char* call) {
  display_testing::LineClockCalls().push_back(call);
}
}  // namespace

void StopLineClock(ReceiveState& State) {
  Record("StopLineClock");
  State.ClockStopTicks = Ticks();
}
void StartLineClock(ReceiveState& State) {
  Record("StartLineClock");
  State.ClockStartTicks = Ticks();
}
void Resynchronise(ReceiveState& State) {
  Record("Resynchronise");
  State.LineMark = Ticks();
}
void Nudge(ReceiveState& State) {
  Record(State.NudgeArmed ? "Nudge on" : "Nudge off");
  State.NudgeArmed = !State.NudgeArmed;
}
void WaitForCaptureDone(ReceiveState&) {
  Record("WaitForCaptureDone");
}
