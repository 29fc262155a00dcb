// The line clock: timer channel 0 at the sweep delay, the BIOS tick count it
// advances, and the correction of the time of day when the clock stops.
//
// The BIOS starts its count again from 0 when it reaches a day's ticks
// (1573040) and sets its midnight flag; at the fast rate that comes sooner
// than midnight. Both the line wait and the correction measure ticks with
// TicksSince-style arithmetic: a count below the mark can only mean the day
// turned in between, so a day's ticks are added back. CorrectClock then puts
// the corrected count on the right side of midnight and takes the flag back
// when true time has not reached midnight yet.
#include <cmath>

#include "capture/Capture.h"
#include "common/ReceiverConfig.h"
#include "platform/pc/BiosDataArea.h"

namespace {

constexpr std::uint16_t TimerChannel0Port = 0x40;
constexpr std::uint16_t TimerCommandPort = 0x43;
// Channel 0, low byte then high byte, mode 3 (square wave), binary counting.
constexpr std::uint8_t TimerChannel0Mode3 = 0x36;
constexpr FarPointer TickCountLow = {0x0040, 0x006C};
constexpr FarPointer TickCountHigh = {0x0040, 0x006E};
constexpr FarPointer MidnightFlag = {0x0040, 0x0070};
constexpr std::int32_t TicksPerDay = static_cast<std::int32_t>(pc::kTicksPerDay);

void StoreTickCount(std::uint32_t Count) {
  PokeWord(TickCountLow, Count & 0xFFFF);
  PokeWord(TickCountHigh, static_cast<std::uint16_t>(Count >> 16));
}

}  // namespace

void SetTimerDivisor(std::uint16_t Divisor) {
  OutPort(TimerCommandPort, TimerChannel0Mode3);
  OutPort(TimerChannel0Port, Divisor & 0xFF);
  OutPort(TimerChannel0Port, Divisor >> 8);
}

void RestoreTimer() {
  SetTimerDivisor(0);
}

// The timer interrupt is held off across the two halves, so they belong together.
std::uint32_t ReadTickCount() {
  DisableInterrupts();
  const std::uint16_t Low = PeekWord(TickCountLow);
  const std::uint16_t High = PeekWord(TickCountHigh);
  EnableInterrupts();
  return Low | (std::uint32_t{High} << 16);
}

void WriteTickCount(std::uint32_t Count) {
  DisableInterrupts();
  StoreTickCount(Count);
  EnableInterrupts();
}

void WaitForTickChange(std::uint32_t Count) {
  while (ReadTickCount() == Count) Idle();
}

std::int32_t TicksSince(std::uint32_t Mark) {
  std::int32_t Elapsed = static_cast<std::int32_t>(ReadTickCount() - Mark);
  if (Elapsed < 0) Elapsed += TicksPerDay;  // the BIOS rolled the day over since the mark
  return Elapsed;
}

void WaitLineTicks(ReceiveState& State) {
  while (TicksSince(State.LineMark) < static_cast<std::int32_t>(State.TicksPerLine)) Idle();
}

void CorrectClock(std::uint32_t Start, std::uint32_t Stop) {
  std::int32_t Elapsed = static_cast<std::int32_t>(Stop - Start);
  const bool DayTurned = Elapsed < 0;
  if (DayTurned) Elapsed += TicksPerDay;
  std::int64_t Corrected =
      std::int64_t{Start} + std::llround(static_cast<double>(Elapsed) / ClockCorrectionFactor);
  DisableInterrupts();
  if (DayTurned) {
    if (Corrected >= TicksPerDay)
      Corrected -= TicksPerDay;  // midnight has passed in true time too: DOS counts the day
    else
      PokeByte(MidnightFlag, 0);  // only the fast clock reached midnight: the date stays
  }
  StoreTickCount(static_cast<std::uint32_t>(Corrected));
  EnableInterrupts();
}

void StartLineClock(ReceiveState& State) {
  State.ClockStartTicks = ReadTickCount();
  SetTimerDivisor(Config.SweepDelay);
  State.LineClockRunning = 1;
}

void StopLineClock(ReceiveState& State) {
  State.ClockStopTicks = ReadTickCount();
  RestoreTimer();
  CorrectClock(State.ClockStartTicks, State.ClockStopTicks);
  State.LineClockRunning = 0;
}

// After a command that took long, the next line still gets its full wait:
// LineMark keeps the count from before the tick.
void Resynchronise(ReceiveState& State) {
  State.LineMark = ReadTickCount();
  WaitForTickChange(State.LineMark);
}

void Nudge(ReceiveState& State) {
  if (State.NudgeArmed)
    SetTimerDivisor(NudgeDivisor);
  else
    SetTimerDivisor(Config.SweepDelay);
  State.NudgeArmed = !State.NudgeArmed;
}
