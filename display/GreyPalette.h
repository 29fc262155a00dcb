// The shade each grey level is shown in, through its fixed DAC register.
#pragma once

#include <cstdint>

struct PaletteEntry {
  std::int16_t DacRegister;
  std::int16_t Red;
  std::int16_t Green;
  std::int16_t Blue;
};

inline constexpr int GreyLevels = 16;
extern PaletteEntry GreyPalette[GreyLevels];
