/*
 * Gives the program free functions that forward to the installed machine; TheMachine aborts when
 * there is none, so installation comes first. Port accesses bring the devices up to the present
 * before they touch the bus, memory accesses go straight to the bytes, and heap requests either
 * return a block or end the program.
 */
#include "platform/pc/Pc.h"

#include "platform/pc/Machine.h"

using pc::TheMachine;

void OutPort(std::uint16_t port, std::uint8_t value) {
  pc::Machine& machine = TheMachine();
  machine.Synchronise();
  machine.ports().Out(port, value);
  // The write itself may have raised or unmasked a request, which would otherwise wait for the
  // next delivery.
  machine.cpu().DeliverInterrupts();
}

std::uint8_t InPort(std::uint16_t port) {
  pc::Machine& machine = TheMachine();
  machine.Synchronise();
  return machine.ports().In(port);
}

std::uint16_t InPortWord(std::uint16_t port) {
  // Separate statements fix the order of the two reads; operands of a single | expression could be
  // evaluated either way round.
  const std::uint8_t low = InPort(port);
  const std::uint8_t high = InPort(static_cast<std::uint16_t>(port + 1));
  return static_cast<std::uint16_t>(low | (high << 8));
}

void DisableInterrupts() {
  TheMachine().cpu().SetInterruptFlag(false);
}

void EnableInterrupts() {
  pc::Machine& machine = TheMachine();
  machine.cpu().SetInterruptFlag(true);
  // Requests held back while the flag was clear get their chance here, before the caller goes on.
  machine.cpu().DeliverInterrupts();
}

void Idle() {
  TheMachine().Idle();
}

std::uint64_t MachineMicroseconds() {
  return static_cast<std::uint64_t>(TheMachine().clock().Now() / pc::kMicrosecond);
}

std::uint8_t PeekByte(FarPointer at) {
  return TheMachine().memory().Read8(at.Physical());
}
void PokeByte(FarPointer at, std::uint8_t value) {
  TheMachine().memory().Write8(at.Physical(), value);
}
std::uint16_t PeekWord(FarPointer at) {
  return TheMachine().memory().Read16(at.Physical());
}
void PokeWord(FarPointer at, std::uint16_t value) {
  TheMachine().memory().Write16(at.Physical(), value);
}
std::uint8_t* FarBytes(FarPointer at) {
  return TheMachine().memory().At(at.Physical());
}

FarPointer HandlerAddress(void (*handler)()) {
  return TheMachine().cpu().HandlerAddress(handler);
}

namespace {
FarPointer HeapBlockOrDie(std::optional<FarPointer> block, std::uint32_t bytes) {
  // ReportExhausted does not return, so the dereference below is reached only with a block.
  if (!block) TheMachine().heap().ReportExhausted(bytes);
  return *block;
}
}  // namespace

FarPointer GetMem(std::uint32_t bytes) {
  return HeapBlockOrDie(TheMachine().heap().Allocate(bytes), bytes);
}

FarPointer GetDmaMem(std::uint32_t bytes) {
  return HeapBlockOrDie(TheMachine().heap().AllocateWithinPage(bytes), bytes);
}

void FreeMem(FarPointer block, std::uint32_t bytes) {
  TheMachine().heap().Free(block, bytes);
}
