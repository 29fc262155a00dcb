/*
 * Holds the address space in one zeroed block and builds wider accesses from byte accesses, low
 * byte first, whatever the host's byte order.
 */
#include "platform/pc/Memory.h"

#include <cstdlib>
#include <new>

namespace pc {

Memory::Memory() : bytes_(static_cast<std::uint8_t*>(std::calloc(kSize, 1))) {
  if (!bytes_) throw std::bad_alloc();
}

void Memory::Free::operator()(std::uint8_t* bytes) const {
  std::free(bytes);
}

std::uint16_t Memory::Read16(std::uint32_t physical) const {
  // Each byte's address wraps on its own: a read at 0xFFFFF takes its high byte from address 0.
  return static_cast<std::uint16_t>(Read8(physical) | (Read8(physical + 1) << 8));
}

void Memory::Write16(std::uint32_t physical, std::uint16_t value) {
  Write8(physical, value & 0xFF);
  Write8(physical + 1, value >> 8);
}

std::uint32_t Memory::Read32(std::uint32_t physical) const {
  return Read16(physical) | (std::uint32_t{Read16(physical + 2)} << 16);
}

void Memory::Write32(std::uint32_t physical, std::uint32_t value) {
  Write16(physical, value & 0xFFFF);
  Write16(physical + 2, value >> 16);
}

}  // namespace pc
