// What the machine needs of the processor: the interrupt flag, the real-mode
// interrupt vector table, and handlers that live at far addresses. A handler is
// a C++ function given a far address of its own in the machine's code segment,
// so the program can store it in a vector exactly as it stored a code address.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/pc/Memory.h"

namespace pc {

class Cpu {
 public:
  static constexpr std::uint16_t kHandlerSegment = 0xF000;  // handlers live in the ROM area

  explicit Cpu(Memory& memory) : memory_(memory) {}

  bool InterruptFlag() const { return interrupt_flag_; }
  void SetInterruptFlag(bool on) { interrupt_flag_ = on; }

  // The far address of a handler; the same function always gets the same address.
  FarPointer HandlerAddress(void (*handler)());
  FarPointer RegisterHandler(std::function<void()> handler);

  FarPointer Vector(std::uint8_t number) const;
  void SetVector(std::uint8_t number, FarPointer address);

  // The interrupt controller's side: returns the vector of the interrupt it
  // raises now, or -1 when none is pending.
  void ConnectInterruptController(std::function<int()> acknowledge) {
    acknowledge_ = std::move(acknowledge);
  }
  // Runs pending interrupts while the interrupt flag allows. A handler runs with
  // the flag clear and the flag comes back on return, as INT and IRET do.
  void DeliverInterrupts();
  // Runs interrupt `number` now, through its vector (software interrupt).
  void Interrupt(std::uint8_t number);

 private:
  Memory& memory_;
  bool interrupt_flag_ = true;
  bool delivering_ = false;
  std::function<int()> acknowledge_;
  std::map<std::uint16_t, std::function<void()>> handlers_;  // by offset in kHandlerSegment
  std::map<void (*)(), std::uint16_t> offsets_;
  std::uint16_t next_offset_ = 0x1000;
};

}  // namespace pc
