// Loops over float samples four at a time, in SIMD lanes (SSE2, which every
// x86-64 has). Each gives exactly what the plain loop sample by sample gives.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace host {

namespace blocks {

typedef float Floats __attribute__((vector_size(16)));
typedef std::int32_t Ints __attribute__((vector_size(16)));

inline Floats Load(const float* samples) {
  Floats block;
  std::memcpy(&block, samples, sizeof block);
  return block;
}

}  // namespace blocks

// The largest size of the samples, at least `peak`; a NaN counts for nothing.
inline float PeakSize(const float* samples, std::size_t count, float peak = 0) {
  using blocks::Floats;
  const blocks::Ints kSizeBits = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  Floats peaks = {peak, peak, peak, peak};
  std::size_t n = 0;
  for (; n + 4 <= count; n += 4) {
    const Floats size = (Floats)((blocks::Ints)blocks::Load(samples + n) & kSizeBits);
    peaks = peaks < size ? size : peaks;
  }
  for (int lane = 0; lane < 4; ++lane) peak = peak < peaks[lane] ? peaks[lane] : peak;
  for (; n < count; ++n) {
    const float size = std::fabs(samples[n]);
    peak = peak < size ? size : peak;
  }
  return peak;
}

// Bit k set where samples[k] < 0, for the first 8 samples (-0 and NaN are not).
inline unsigned NegativeBits8(const float* samples) {
  const blocks::Floats zero = {0, 0, 0, 0};
  const blocks::Ints low = blocks::Load(samples) < zero, high = blocks::Load(samples + 4) < zero;
#if defined(__SSE__)
  // One instruction a block of four, where the lanes one by one take a dozen.
  return static_cast<unsigned>(__builtin_ia32_movmskps((blocks::Floats)low) |
                               __builtin_ia32_movmskps((blocks::Floats)high) << 4);
#else
  unsigned bits = 0;
  for (int lane = 0; lane < 4; ++lane)
    bits |= (static_cast<unsigned>(low[lane]) & 1u) << lane |
            (static_cast<unsigned>(high[lane]) & 1u) << (lane + 4);
  return bits;
#endif
}

}  // namespace host
