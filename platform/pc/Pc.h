// What the program sees of the PC: ports, memory through far pointers, the
// interrupt flag and vectors, the DOS heap, and the idle call that every poll
// loop makes. All of it acts on the one installed machine.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc/Memory.h"

using pc::FarPointer;

void OutPort(std::uint16_t port, std::uint8_t value);
std::uint8_t InPort(std::uint16_t port);
// A 16-bit input on the 8-bit bus: the port, then the next one; low byte first.
std::uint16_t InPortWord(std::uint16_t port);

void DisableInterrupts();
void EnableInterrupts();
// The body of every poll loop: time passes here, interrupts arrive here.
void Idle();
// Machine time in microseconds since the machine was switched on, for the
// program's own time limits on hardware that does not answer.
std::uint64_t MachineMicroseconds();

std::uint8_t PeekByte(FarPointer at);
void PokeByte(FarPointer at, std::uint8_t value);
std::uint16_t PeekWord(FarPointer at);
void PokeWord(FarPointer at, std::uint16_t value);
// The bytes from a far pointer on, for blocks within one segment.
std::uint8_t* FarBytes(FarPointer at);

// The far address of an interrupt handler, to be stored in a vector.
FarPointer HandlerAddress(void (*handler)());

// Heap blocks. An exhausted heap ends the program through the heap's report
// (DOS's run-time error 203).
FarPointer GetMem(std::uint32_t bytes);
// A block that DMA can reach in one piece: it does not cross a 64 KiB page.
FarPointer GetDmaMem(std::uint32_t bytes);
void FreeMem(FarPointer block, std::uint32_t bytes);
