// The master 8259 interrupt controller: eight edge-triggered request lines, a
// mask register (port 0x21), an in-service register cleared by end-of-interrupt
// commands (port 0x20), fixed priority with line 0 highest, vectors from 8 on
// as the PC BIOS programs them.
#pragma once

#include <cstdint>

#include "platform/pc/PortBus.h"

namespace pc {

class Pic8259 {
 public:
  static constexpr std::uint16_t kCommandPort = 0x20;
  static constexpr std::uint16_t kMaskPort = 0x21;
  static constexpr std::uint8_t kVectorBase = 8;
  // The AT BIOS leaves the timer, keyboard, cascade and diskette lines open.
  static constexpr std::uint8_t kBiosMask = 0xB8;

  void Claim(PortBus& bus);

  // A rising edge on a request line; lines above 7 are not wired to this chip.
  void Raise(int line);
  // The processor's acknowledge cycle: the vector of the request served now, or
  // -1 when none may be served (masked, or a line of equal or higher priority
  // is still in service).
  int Acknowledge();
  // Non-specific end of interrupt, as a handler sends it through port 0x20.
  void EndOfInterrupt();

  void WriteCommand(std::uint8_t value);
  std::uint8_t ReadCommand() const;
  void WriteMask(std::uint8_t value) { mask_ = value; }
  std::uint8_t ReadMask() const { return mask_; }

  std::uint8_t RequestRegister() const { return irr_; }
  std::uint8_t InServiceRegister() const { return isr_; }

 private:
  std::uint8_t irr_ = 0;
  std::uint8_t isr_ = 0;
  std::uint8_t mask_ = kBiosMask;
  bool read_isr_ = false;  // OCW3 chose the register that port 0x20 reads
  bool warned_init_ = false;
};

}  // namespace pc
