// The receive loop's one record, passed by reference to everything it calls.
#pragma once

#include <cstdint>
#include <string>

// Timer ticks a line takes when no shift is pending.
inline constexpr std::uint16_t NormalTicksPerLine = 10;

struct ReceiveState {
  std::int16_t Row;         // screen row of the pair being received, 1..LastRow
  std::int16_t Column;      // screen column of the next pixel
  std::uint16_t LinePhase;  // 0: next line is the first of a pair; 1: the second
  std::int16_t LastRow;     // 479
  std::uint8_t* LineA;      // 640 grey levels of the first line of the pair
  std::uint8_t* LineB;      // 640 grey levels of the second line
  std::uint8_t BufferToggle;
  std::uint16_t TicksPerLine;
  std::uint32_t LineMark;
  std::uint32_t ClockStartTicks;
  std::uint32_t ClockStopTicks;
  std::uint8_t LineClockRunning;  // the timer runs at the line rate, between start and stop
  std::uint8_t TimerReprogramPending;
  std::uint8_t NudgeArmed;
  std::uint8_t LastKey;
  std::int16_t GrabNumber;
  std::string GrabFileName;  // up to 255 characters
  double PreviousLevel;
  double FrequencySpan;
};
