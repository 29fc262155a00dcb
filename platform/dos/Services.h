// DOS and BIOS services that need the machine: the date and time of day kept by
// the BIOS tick count, pauses, the speaker, and the keyboard.
#pragma once

#include <cstdint>

namespace dos {

// BIOS data area: the tick count and the flag the BIOS sets when it rolls over.
inline constexpr std::uint32_t kTickCountAddress = 0x46C;     // 0040:006C
inline constexpr std::uint32_t kMidnightFlagAddress = 0x470;  // 0040:0070
inline constexpr std::uint32_t kTicksPerDay = 1573040;        // 0x1800B0, where the BIOS rolls over
// The standard rate of the timer: 1193182 / 65536 ticks a second.
inline constexpr double kStandardTicksPerSecond = 1193182.0 / 65536.0;

struct Date {
  int Year, Month, Day, DayOfWeek;  // DayOfWeek 0 = Sunday
};
struct Time {
  int Hour, Minute, Second, Hundredths;
};

Date GetDate();
Time GetTime();
// Sets the date and the tick count to a local date and time (used at boot).
void SetDateAndTime(int year, int month, int day, int hour, int minute, int second);

void Delay(unsigned milliseconds);
void Sound(unsigned hertz);
void NoSound();

bool KeyPressed();
std::uint8_t ReadKey();  // waits for a key; cursor and function keys give 0, then the scan code

}  // namespace dos
