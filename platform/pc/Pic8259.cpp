#include "platform/pc/Pic8259.h"

#include <cstdio>

namespace pc {

void Pic8259::Claim(PortBus& bus) {
  bus.Claim(
      kCommandPort, kMaskPort,
      [this](std::uint16_t port) { return port == kCommandPort ? ReadCommand() : ReadMask(); },
      [this](std::uint16_t port, std::uint8_t value) {
        if (port == kCommandPort)
          WriteCommand(value);
        else
          WriteMask(value);
      });
}

void Pic8259::Raise(int line) {
  if (line < 0 || line > 7) return;
  irr_ |= static_cast<std::uint8_t>(1u << line);
}

int Pic8259::Acknowledge() {
  for (int line = 0; line < 8; ++line) {
    const auto bit = static_cast<std::uint8_t>(1u << line);
    // An interrupt in service holds off its own line and every lower one.
    if (isr_ & bit) return -1;
    if ((irr_ & bit) && !(mask_ & bit)) {
      irr_ &= static_cast<std::uint8_t>(~bit);
      isr_ |= bit;
      return kVectorBase + line;
    }
  }
  return -1;
}

void Pic8259::EndOfInterrupt() {
  for (int line = 0; line < 8; ++line) {
    const auto bit = static_cast<std::uint8_t>(1u << line);
    if (isr_ & bit) {
      isr_ &= static_cast<std::uint8_t>(~bit);
      return;
    }
  }
}

void Pic8259::WriteCommand(std::uint8_t value) {
  if (value & 0x10) {
    // ICW1: the BIOS has initialised the chip already; a program never does it again.
    if (!warned_init_) std::fprintf(stderr, "8259: initialisation words ignored\n");
    warned_init_ = true;
    return;
  }
  if (value & 0x08) {  // OCW3: choose the register that port 0x20 reads
    if (value & 0x02) read_isr_ = (value & 0x01) != 0;
    return;
  }
  // OCW2: 0x20 non-specific end of interrupt, 0x60 + line specific end of interrupt.
  switch (value & 0xE0) {
    case 0x20:
      EndOfInterrupt();
      break;
    case 0x60:
      isr_ &= static_cast<std::uint8_t>(~(1u << (value & 7)));
      break;
    default:
      break;
  }
}

std::uint8_t Pic8259::ReadCommand() const {
  return read_isr_ ? isr_ : irr_;
}

}  // namespace pc
