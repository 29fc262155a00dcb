// The 1 MiB real-mode address space: interrupt vector table at 0000:0000, BIOS
// data area at 0040:0000, the program and its DOS heap above.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace pc {

struct FarPointer {
  std::uint16_t Segment = 0;
  std::uint16_t Offset = 0;
  std::uint32_t Physical() const { return (std::uint32_t{Segment} * 16 + Offset) & 0xFFFFF; }
  friend bool operator==(FarPointer, FarPointer) = default;
};

class Memory {
 public:
  static constexpr std::uint32_t kSize = 1 << 20;

  Memory();
  std::uint8_t Read8(std::uint32_t physical) const { return bytes_[physical & (kSize - 1)]; }
  void Write8(std::uint32_t physical, std::uint8_t value) {
    bytes_[physical & (kSize - 1)] = value;
  }
  std::uint16_t Read16(std::uint32_t physical) const;
  void Write16(std::uint32_t physical, std::uint16_t value);
  std::uint32_t Read32(std::uint32_t physical) const;
  void Write32(std::uint32_t physical, std::uint32_t value);
  // Host view of memory from a physical address on; the caller stays within 1 MiB.
  std::uint8_t* At(std::uint32_t physical) { return bytes_.get() + (physical & (kSize - 1)); }

 private:
  struct Free {
    void operator()(std::uint8_t* bytes) const;
  };
  // From calloc: the system's zero pages, so a page the program never touches
  // costs nothing.
  std::unique_ptr<std::uint8_t[], Free> bytes_;
};

}  // namespace pc
