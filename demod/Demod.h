// Frequency measurement by interpolated zero crossings: the lookup tables and
// the pixel demodulator that turns a captured block into a line of grey levels.
#pragma once

#include <cstdint>

#include "common/ReceiveState.h"

extern std::uint8_t LevelMap[256];
extern std::uint8_t* CrossingTable;  // 255 x 255, one heap block of 65025 bytes
extern std::uint8_t PairTable[16 * 16];

void BuildDemodulationTables();
bool CrossingTest(std::uint8_t EarlierSample, std::uint8_t LaterSample, std::uint8_t& Fraction);
void DemodulateLine(ReceiveState& State);
