/*
 * Gives C++ functions far addresses and runs them through the vector table in machine memory.
 * RegisterHandler issues an address, SetVector stores it, and Interrupt reads it back and finds
 * the function by its offset. DeliverInterrupts takes vectors from the connected controller until
 * it returns a negative number or the interrupt flag is clear.
 */
#include "platform/pc/Cpu.h"

#include <cstdio>
#include <cstdlib>

namespace pc {

FarPointer Cpu::HandlerAddress(void (*handler)()) {
  auto found = offsets_.find(handler);
  if (found != offsets_.end()) return {kHandlerSegment, found->second};
  FarPointer address = RegisterHandler(handler);
  offsets_[handler] = address.Offset;
  return address;
}

FarPointer Cpu::RegisterHandler(std::function<void()> handler) {
  const std::uint16_t offset = next_offset_;
  next_offset_ += 0x10;
  handlers_[offset] = std::move(handler);
  return {kHandlerSegment, offset};
}

FarPointer Cpu::Vector(std::uint8_t number) const {
  const std::uint32_t at = std::uint32_t{number} * 4;
  return {memory_.Read16(at + 2), memory_.Read16(at)};
}

void Cpu::SetVector(std::uint8_t number, FarPointer address) {
  // Vector 8 has its offset word at address 32 and its segment word at 34.
  const std::uint32_t at = std::uint32_t{number} * 4;
  memory_.Write16(at, address.Offset);
  memory_.Write16(at + 2, address.Segment);
}

void Cpu::Interrupt(std::uint8_t number) {
  const FarPointer address = Vector(number);
  auto handler =
      address.Segment == kHandlerSegment ? handlers_.find(address.Offset) : handlers_.end();
  if (handler == handlers_.end()) {
    // The program jumped into nowhere: a real PC would crash here.
    std::fprintf(stderr, "machine: interrupt %02Xh vectors to %04X:%04X, where no code is\n",
                 number, address.Segment, address.Offset);
    std::abort();
  }
  // Restoring the saved value drops any change the handler itself made to the flag.
  const bool saved = interrupt_flag_;
  interrupt_flag_ = false;
  handler->second();
  interrupt_flag_ = saved;
}

void Cpu::DeliverInterrupts() {
  // A handler that calls back in here returns at once, so the loop never nests.
  if (delivering_ || !acknowledge_) return;
  delivering_ = true;
  while (interrupt_flag_) {
    const int vector = acknowledge_();
    if (vector < 0) break;
    Interrupt(static_cast<std::uint8_t>(vector));
  }
  delivering_ = false;
}

}  // namespace pc
