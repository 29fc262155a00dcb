// An indexed PNG of a grab: bit depth 4, a palette of the 16 greys that
// grabpcx's PCX palette gives the grey levels (level i is grey 255 - 16 i).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace grabpng {

constexpr std::uint8_t GreyOfLevel(int level) {
  return static_cast<std::uint8_t>(255 - 16 * level);
}

// Writes the picture of kWidth x kHeight levels to path, replacing what was
// there; on failure sets error to one line and removes the file it wrote.
bool WriteIndexedPng(const std::string& path, std::span<const std::uint8_t> levels,
                     std::string& error);

}  // namespace grabpng
