// What the operator must know of the receiver it types for. The machine never
// includes the receiver's headers, so it keeps its own copy of each fact, here
// and nowhere else; tests/machine/ReceiverFactsTest.cpp holds every copy to
// the receiver's own.
#pragma once

#include "platform/pc/Pit8254.h"

namespace host::receiver {

// The timer's input clock, that the line clock's divisors divide.
inline constexpr double kTimerHz = pc::Pit8254::kInputHertz;
// Backspace runs the line clock at this divisor, until Backspace again.
inline constexpr double kNudgeDivisor = 59876;
// A line waits this many timer ticks; a digit key adds 1 to 9 to the next wait.
inline constexpr int kNormalTicksPerLine = 10;
inline constexpr int kLargestShift = 9;
// A pixel is measured from every this many samples of the card.
inline constexpr double kSamplesPerPixel = 8;

}  // namespace host::receiver
