// DOS and BIOS services that need the machine: the date and time of day kept by
// the BIOS tick count, pauses, the speaker, and the keyboard.
#pragma once

#include <cstdint>

namespace dos {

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

// Makes the machine's heap end the program with the run-time report 203 when
// it runs out (installed at boot, like DOS itself).
void InstallHeapReport();

bool KeyPressed();
std::uint8_t ReadKey();  // waits for a key; cursor and function keys give 0, then the scan code

}  // namespace dos
