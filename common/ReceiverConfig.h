// The receiver's settings, read once from the configuration file, and the
// other settings every room of the receiver reads.
#pragma once

#include <cstdint>

struct ReceiverConfig {
  std::uint16_t SweepDelay;     // timer divisor of the line clock; + and - change it
  std::uint16_t LowFrequency;   // Hz, grey level 0
  std::uint16_t HighFrequency;  // Hz, grey level 15 (16 before the clamp)
  std::uint16_t CardBasePort;
  std::uint8_t CardIrq;
  std::uint8_t DmaChannel;
};

extern ReceiverConfig Config;
extern std::uint16_t HalfCyclesPerPixel;  // half-cycles averaged per pixel, always this:
inline constexpr std::uint16_t StandardHalfCyclesPerPixel = 2;
