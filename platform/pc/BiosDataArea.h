// The BIOS data area fields the timer interrupt keeps and DOS reads: the tick
// count and the flag the BIOS sets when the count rolls over.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr std::uint32_t kTickCountAddress = 0x46C;     // 0040:006C, 32 bits
inline constexpr std::uint32_t kMidnightFlagAddress = 0x470;  // 0040:0070
inline constexpr std::uint32_t kTicksPerDay = 1573040;        // 0x1800B0, where the BIOS rolls over
// The standard rate of the timer: 1193182 / 65536 ticks a second.
inline constexpr double kStandardTicksPerSecond = 1193182.0 / 65536.0;

}  // namespace pc
