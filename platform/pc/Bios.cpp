#include "platform/pc/Bios.h"

#include "platform/pc/BiosDataArea.h"

namespace pc {

void Bios::InstallHandlers() {
  cpu_.SetVector(Pic8259::kVectorBase, cpu_.RegisterHandler([this] { TimerInterrupt(); }));
  // The other lines have no business of the BIOS that the program needs; the
  // handler only ends the interrupt so the line does not block lower ones.
  const FarPointer end_only = cpu_.RegisterHandler([this] { pic_.EndOfInterrupt(); });
  for (int line = 1; line < 8; ++line)
    cpu_.SetVector(static_cast<std::uint8_t>(Pic8259::kVectorBase + line), end_only);
}

void Bios::AdvanceTickCount(Memory& memory, std::uint64_t ticks) {
  std::uint64_t count = memory.Read32(kTickCountAddress) + ticks;
  if (count >= kTicksPerDay) {
    count %= kTicksPerDay;
    memory.Write8(kMidnightFlagAddress, 1);
  }
  memory.Write32(kTickCountAddress, static_cast<std::uint32_t>(count));
}

void Bios::TimerInterrupt() {
  // Every tick since the handler last ran, counted in one go.
  AdvanceTickCount(memory_, pit_.TakeTicks());
  pic_.EndOfInterrupt();
}

}  // namespace pc
