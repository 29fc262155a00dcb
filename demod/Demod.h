// Frequency measurement by interpolated zero crossings: the lookup tables and
// the pixel demodulator that turns a captured block into a line of grey levels.
#pragma once

#include <cstdint>

#include "common/ReceiveState.h"

inline constexpr std::int16_t SamplesPerPixel = 8;       // a pixel every eighth sample
inline constexpr std::int32_t CrossingLevels = 255;      // rows and columns of CrossingTable
inline constexpr std::uint8_t NoCrossingFraction = 255;  // never a real fraction (those are 0..254)

extern std::uint8_t LevelMap[256];
extern std::uint8_t* CrossingTable;  // 255 x 255, one heap block of 65025 bytes
extern std::uint8_t PairTable[16 * 16];

void BuildDemodulationTables();

// Defined here so that the demodulator's search, which asks it for every pair
// of samples, pays three lookups and no call.
inline bool CrossingTest(std::uint8_t EarlierSample, std::uint8_t LaterSample,
                         std::uint8_t& Fraction) {
  Fraction = CrossingTable[LevelMap[EarlierSample] * CrossingLevels + LevelMap[LaterSample]];
  return Fraction < NoCrossingFraction;
}

void DemodulateLine(ReceiveState& State);
