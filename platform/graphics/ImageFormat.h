// The layout of the images the graphics library takes at registration: a
// display driver (its mode table) and a stroked font. The program carries them
// as byte arrays made at build time; the library checks each one before it
// trusts a byte of it, as a driver loaded from disk could have been damaged.
//
// Every image: a 16-byte header, then the payload. All numbers little-endian.
//   0  magic "SKYD" (driver) or "SKYF" (stroked font)
//   4  version, 16 bits
//   6  driver number or font number, 16 bits
//   8  payload length in bytes, 32 bits
//  12  checksum of the payload (Adler-32), 32 bits
//
// Driver payload: mode count (16 bits), then per mode: mode number, width,
// height, colours (16 bits each).
//
// Stroked font payload:
//   first character, character count (16 bits each),
//   top, baseline, bottom (signed 8 bits each; font units, y down), one spare byte,
//   per character: stroke offset (16 bits), vertex count (16 bits), left, right (signed 8),
//   the strokes: vertices of signed 8-bit x, y relative to the glyph's centre;
//   the pair (-128, -128) lifts the pen.
#pragma once

#include <cstddef>
#include <cstdint>

namespace graphics::image {

inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr char kDriverMagic[4] = {'S', 'K', 'Y', 'D'};
inline constexpr char kFontMagic[4] = {'S', 'K', 'Y', 'F'};

inline constexpr std::size_t kModeEntrySize = 8;
inline constexpr std::size_t kFontMetricsSize = 8;  // first, count, top, baseline, bottom, spare
inline constexpr std::size_t kGlyphEntrySize = 6;
inline constexpr std::int8_t kPenUp = -128;

inline std::uint32_t Adler32(const std::uint8_t* bytes, std::size_t size) {
  constexpr std::uint32_t kModulus = 65521;
  std::uint32_t a = 1, b = 0;
  for (std::size_t i = 0; i < size; ++i) {
    a = (a + bytes[i]) % kModulus;
    b = (b + a) % kModulus;
  }
  return (b << 16) | a;
}

inline std::uint16_t Read16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline std::uint32_t Read32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
         (std::uint32_t{at[3]} << 24);
}

}  // namespace graphics::image
