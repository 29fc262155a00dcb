#include "platform/pc/Memory.h"

namespace pc {

Memory::Memory() : bytes_(new std::uint8_t[kSize]()) {}

std::uint16_t Memory::Read16(std::uint32_t physical) const {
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
