// The 16 shades a configuration file of skyrx shows the grey levels in: its colour entries,
// read with the receiver's own reader and by the receiver's rules, widened to eight bits as the
// window widens the VGA's six.
#pragma once

#include <cstdint>
#include <string>

#include "tools/grabpng/png_writer.h"

namespace grabpng {

// The receiver's own shades of the levels before a configuration changes them, red = green =
// blue on 0..63 (display/GreyPalette.cpp; tests/tools pins this copy to it).
inline constexpr std::uint8_t kDefaultShades[kLevels] = {63, 59, 55, 50, 46, 42, 38, 34,
                                                         29, 25, 21, 17, 13, 8,  5,  0};

constexpr std::uint8_t WidenShade(int six_bits) {
  return static_cast<std::uint8_t>((six_bits << 2) | (six_bits >> 4));
}

// Reads the configuration at `path`: six settings entries, then 16 colour entries, each entry
// naming a level and its red, green and blue on 0..63; a level no entry names keeps its default.
// What the receiver refuses is refused, with one line naming the file and the entry.
bool ReadShades(const std::string& path, Palette& palette, std::string& error);

}  // namespace grabpng
