/*
 * Answers the DOS calls for clock, pause, sound and keys from the one machine that pc::TheMachine
 * returns. The date is its start date plus the days passed, the time of day its BIOS tick count.
 * Both readings first move a raised midnight flag into the day count, and setting the clock
 * rewrites all four.
 */
#include "platform/dos/Services.h"

#include <chrono>
#include <cmath>
#include <string>

#include "platform/dos/DosFile.h"
#include "platform/pc/BiosDataArea.h"
#include "platform/pc/Machine.h"

namespace dos {

namespace {

using pc::kMidnightFlagAddress;
using pc::kStandardTicksPerSecond;
using pc::kTickCountAddress;
using pc::kTicksPerDay;

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

// DOS looks at the BIOS's midnight flag whenever it is asked the time or the
// date, and counts a day when it finds the flag set.
void TakeMidnightFlag(pc::Machine& machine) {
  pc::Memory& memory = machine.memory();
  // Clearing the flag as it is counted makes one midnight add one day, however often the clock is
  // read.
  if (memory.Read8(kMidnightFlagAddress) != 0) {
    memory.Write8(kMidnightFlagAddress, 0);
    ++machine.DaysPassed();
  }
}

}  // namespace

Date GetDate() {
  pc::Machine& machine = pc::TheMachine();
  TakeMidnightFlag(machine);
  const pc::CalendarDate& start = machine.StartDate();
  // Counting in whole days carries over month and year ends: 31 December 1999 with 1 day passed
  // gives 1 January 2000.
  const sys_days days = sys_days{year{start.Year} / month(start.Month) / day(start.Day)} +
                        std::chrono::days{machine.DaysPassed()};
  const year_month_day ymd{days};
  const std::chrono::weekday weekday{days};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(weekday.c_encoding())};
}

Time GetTime() {
  pc::Machine& machine = pc::TheMachine();
  machine.Synchronise();
  TakeMidnightFlag(machine);
  const std::uint32_t ticks = machine.memory().Read32(kTickCountAddress) % kTicksPerDay;
  // For example, 4521537 hundredths are 45215 whole seconds, returned as 12:33:35 and 37
  // hundredths.
  const auto hundredths = static_cast<long>(std::floor(ticks / kStandardTicksPerSecond * 100.0));
  const long seconds = hundredths / 100;
  return {static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
          static_cast<int>(seconds % 60), static_cast<int>(hundredths % 100)};
}

void SetDateAndTime(int year_, int month_, int day_, int hour, int minute, int second) {
  pc::Machine& machine = pc::TheMachine();
  machine.StartDate() = {year_, month_, day_};
  machine.DaysPassed() = 0;
  // At about 18.2 ticks a second, 1 second becomes 19 ticks and reads back as second 1; 18 ticks
  // would read back as second 0.
  const double seconds = hour * 3600.0 + minute * 60.0 + second;
  // Round up so that reading the time back gives the second that was set.
  const auto ticks = static_cast<std::uint32_t>(std::ceil(seconds * kStandardTicksPerSecond));
  machine.memory().Write32(kTickCountAddress, ticks % kTicksPerDay);
  // A midnight flagged before the clock was set must not add a day to the new date.
  machine.memory().Write8(kMidnightFlagAddress, 0);
}

void Delay(unsigned milliseconds) {
  pc::Machine& machine = pc::TheMachine();
  machine.WaitUntil(machine.clock().Now() + pc::Nanos{milliseconds} * pc::kMillisecond);
}

void Sound(unsigned hertz) {
  if (pc::Speaker* speaker = pc::TheMachine().speaker()) speaker->Tone(hertz);
}

void NoSound() {
  if (pc::Speaker* speaker = pc::TheMachine().speaker()) speaker->Silence();
}

void InstallHeapReport() {
  // RunTimeError ends the process, so the heap never gets control back from this report.
  pc::TheMachine().heap().SetExhaustedReport([](std::uint32_t bytes) {
    RunTimeError(203, "heap allocation of " + std::to_string(bytes) + " bytes");
  });
}

bool KeyPressed() {
  pc::Machine& machine = pc::TheMachine();
  machine.Synchronise();
  return machine.keyboard().KeyAvailable();
}

// KeyPressed synchronises the machine on each turn of the loop, and the key is taken only once one
// is available.
std::uint8_t ReadKey() {
  pc::Machine& machine = pc::TheMachine();
  while (!KeyPressed()) machine.Idle();
  return machine.keyboard().ReadKey();
}

}  // namespace dos
