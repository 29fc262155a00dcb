// The BIOS's own interrupt handlers for the hardware lines of the master 8259:
// the timer handler on vector 8, which advances the tick count at 0040:006C,
// and handlers for vectors 9..15 that only end the interrupt.
#pragma once

#include <cstdint>

#include "platform/pc/Cpu.h"
#include "platform/pc/Memory.h"
#include "platform/pc/Pic8259.h"
#include "platform/pc/Pit8254.h"

namespace pc {

class Bios {
 public:
  Bios(Memory& memory, Cpu& cpu, Pic8259& pic, Pit8254& pit)
      : memory_(memory), cpu_(cpu), pic_(pic), pit_(pit) {}

  // Points vectors 8..15 at the BIOS's handlers.
  void InstallHandlers();

  // Adds ticks to the BIOS tick count. At 1573040 ticks (a day at the standard
  // rate) the count starts again from 0 and the midnight flag at 0040:0070 is
  // set, so that DOS advances the date when it next looks.
  static void AdvanceTickCount(Memory& memory, std::uint64_t ticks);

 private:
  void TimerInterrupt();

  Memory& memory_;
  Cpu& cpu_;
  Pic8259& pic_;
  Pit8254& pit_;
};

}  // namespace pc
