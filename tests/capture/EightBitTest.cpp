// The card's 8-bit conversion against lround with clamping: 127.5 + 127.5 x
// sample rounded halves away from zero, held to 0..255, NaN as silence.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/host/Resampler.h"

namespace {

int Reference(float sample) {
  if (std::isnan(sample)) return 128;
  // Clamped before lround, whose result is unspecified outside the range of long.
  const double level = std::clamp(127.5 + 127.5 * static_cast<double>(sample), -1.0, 256.0);
  return static_cast<int>(std::clamp(std::lround(level), 0L, 255L));
}

TEST(EightBitTest, MatchesLroundAtTheEdgesOfTheScaleAndOutsideIt) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    float In;
    int Out;
  };
  for (const Case& c : {
           Case{0.0f, 128},     // 127.5 exactly: the half goes up
           Case{-0.0f, 128},    //
           Case{1e-30f, 128},   // too small to move 127.5 in double precision
           Case{-1e-30f, 128},  //
           Case{-1.0f, 0},      // full scale
           Case{1.0f, 255},     //
           Case{std::nextafter(1.0f, 2.0f), 255},
           Case{std::nextafter(-1.0f, -2.0f), 0},
           Case{-1.0f + 1.02f / 255, 1},   // levels 0.51 and 0.49
           Case{-1.0f + 0.98f / 255, 0},   //
           Case{1.0f - 0.98f / 255, 255},  // levels 254.51 and 254.49
           Case{1.0f - 1.02f / 255, 254},  //
           Case{1.7f, 255},                // out of range
           Case{-3.0f, 0},                 //
           Case{1e30f, 255},               //
           Case{-1e30f, 0},                //
           Case{kInfinity, 255},           //
           Case{-kInfinity, 0},            //
           Case{std::numeric_limits<float>::denorm_min(), 128},
           Case{std::numeric_limits<float>::quiet_NaN(), 128},
           Case{-std::numeric_limits<float>::quiet_NaN(), 128},
       }) {
    EXPECT_EQ(host::ToUnsigned8(c.In), c.Out) << c.In;
    EXPECT_EQ(Reference(c.In), c.Out) << c.In;
  }
}

TEST(EightBitTest, MatchesLroundAroundEveryHalfStep) {
  // The floats whose level lies nearest each k + 0.5, and their neighbours.
  for (int k = -2; k <= 256; ++k) {
    float sample = static_cast<float>((k - 127) / 127.5);
    for (int step = 0; step < 64; ++step) sample = std::nextafter(sample, -2.0f);
    for (int step = 0; step < 128; ++step) {
      ASSERT_EQ(host::ToUnsigned8(sample), Reference(sample)) << std::hexfloat << sample;
      sample = std::nextafter(sample, 2.0f);
    }
  }
}

TEST(EightBitTest, MatchesLroundOverASpreadOfAllFloats) {
  // A prime stride through every bit pattern reaches every exponent and sign.
  for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 4093) {
    const float sample = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    ASSERT_EQ(host::ToUnsigned8(sample), Reference(sample)) << std::hexfloat << sample;
  }
}

}  // namespace
