// The lookup tables behind the crossing measurement. Every possible pair of
// successive samples is answered by one table entry, so the demodulator does
// no arithmetic on samples at all.
#include <cmath>
#include <cstdint>

#include "demod/Demod.h"
#include "platform/pc/Pc.h"

namespace {

constexpr std::int32_t ScaledThreshold = 32512;     // 255 x CrossingThreshold, exactly
constexpr std::int32_t HighestLowLevel = 127;       // levels 0..127 lie below the threshold
constexpr std::uint32_t CrossingTableSize = 65025;  // 255 x 255, within one segment

bool SameSide(std::int32_t A, std::int32_t B) {
  return (A <= HighestLowLevel) == (B <= HighestLowLevel);
}

void FillCrossingTable() {
  for (std::int32_t A = 0; A < CrossingLevels; ++A) {
    for (std::int32_t B = 0; B < CrossingLevels; ++B) {
      std::uint8_t Entry = NoCrossingFraction;
      if (!SameSide(A, B)) {
        // 255 x |T - b| / |a - b| truncated, kept in whole numbers so that
        // entries that are exactly whole come out whole.
        Entry = static_cast<std::uint8_t>(std::abs(ScaledThreshold - CrossingLevels * B) /
                                          std::abs(A - B));
      }
      CrossingTable[A * CrossingLevels + B] = Entry;
    }
  }
}

void FillLevelMap() {
  // s x 254 / 255 to the nearest whole number; no sample lies halfway.
  for (std::int32_t S = 0; S < 256; ++S)
    LevelMap[S] = static_cast<std::uint8_t>((S * 254 + 127) / 255);
}

void FillPairTable() {
  // The root mean square of the two levels of a screen row's pair of lines.
  for (int I = 0; I < 16; ++I)
    for (int J = 0; J < 16; ++J)
      PairTable[I * 16 + J] =
          static_cast<std::uint8_t>(std::round(std::sqrt((I * I + J * J) / 2.0)));
}

}  // namespace

std::uint8_t LevelMap[256];
std::uint8_t* CrossingTable = nullptr;
std::uint8_t PairTable[16 * 16];

void BuildDemodulationTables() {
  CrossingTable = FarBytes(GetMem(CrossingTableSize));
  FillCrossingTable();
  FillLevelMap();
  FillPairTable();
}
