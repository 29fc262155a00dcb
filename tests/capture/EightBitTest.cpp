// The card's 8-bit conversion against lround with clamping: 127.5 + 127.5 x
// sample rounded halves away from zero, held to 0..255, NaN as silence; and
// the conversion of whole blocks against the one sample by sample.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/host/audio/Resampler.h"

namespace {

// The block conversion of samples, from every offset (so that every sample
// takes every lane, and the ends fall in the plain loop), against ToUnsigned8.
void ExpectBlocksMatch(const std::vector<float>& samples) {
  std::vector<unsigned char> out(samples.size());
  for (std::size_t offset = 0; offset < 8 && offset < samples.size(); ++offset) {
    host::ToUnsigned8(samples.data() + offset, samples.size() - offset, out.data());
    for (std::size_t n = 0; n + offset < samples.size(); ++n)
      ASSERT_EQ(out[n], host::ToUnsigned8(samples[n + offset]))
          << std::hexfloat << samples[n + offset] << " at offset " << offset;
  }
}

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
  const std::initializer_list<Case> cases = {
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
  };
  std::vector<float> all;
  for (const Case& c : cases) {
    EXPECT_EQ(host::ToUnsigned8(c.In), c.Out) << c.In;
    EXPECT_EQ(Reference(c.In), c.Out) << c.In;
    all.push_back(c.In);
  }
  ExpectBlocksMatch(all);
}

TEST(EightBitTest, MatchesLroundAroundEveryHalfStep) {
  // The floats whose level lies nearest each k + 0.5, and their neighbours.
  std::vector<float> all;
  for (int k = -2; k <= 256; ++k) {
    float sample = static_cast<float>((k - 127) / 127.5);
    for (int step = 0; step < 64; ++step) sample = std::nextafter(sample, -2.0f);
    for (int step = 0; step < 128; ++step) {
      ASSERT_EQ(host::ToUnsigned8(sample), Reference(sample)) << std::hexfloat << sample;
      all.push_back(sample);
      sample = std::nextafter(sample, 2.0f);
    }
  }
  ExpectBlocksMatch(all);
}

TEST(EightBitTest, MatchesLroundOverASpreadOfAllFloats) {
  // A prime stride through every bit pattern reaches every exponent and sign.
  std::vector<float> all;
  for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 4093) {
    const float sample = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    ASSERT_EQ(host::ToUnsigned8(sample), Reference(sample)) << std::hexfloat << sample;
    all.push_back(sample);
  }
  ExpectBlocksMatch(all);
}

}  // namespace
