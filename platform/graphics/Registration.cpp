// Registering the driver and fonts the program carries. An image is trusted
// only after its header, length, checksum and inner tables have been checked.
#include <cstring>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/ImageFormat.h"
#include "platform/graphics/Library.h"

namespace graphics {
namespace {

using image::Read16;
using image::Read32;

// The payload of a sound image of this kind, or nullptr.
const std::uint8_t* CheckedPayload(const std::uint8_t* bytes, std::size_t size,
                                   const char (&magic)[4], std::size_t& payloadSize) {
  // This comes first because the checks below read inside the header, and because the subtraction
  // from size would wrap for a shorter image.
  if (bytes == nullptr || size < image::kHeaderSize) return nullptr;
  if (std::memcmp(bytes, magic, 4) != 0) return nullptr;
  if (Read16(bytes + 4) != image::kVersion) return nullptr;
  payloadSize = Read32(bytes + 8);
  // The length must match exactly; an image with extra bytes at its end is refused as well as one
  // cut short.
  if (payloadSize != size - image::kHeaderSize) return nullptr;
  const std::uint8_t* payload = bytes + image::kHeaderSize;
  if (image::Adler32(payload, payloadSize) != Read32(bytes + 12)) return nullptr;
  return payload;
}

// Gives the code both ways: to the caller at once, and to the next GraphicsResult. A successful
// registration leaves the stored result as it was.
int Refuse(int code) {
  TheLibrary().Result = code;
  return code;
}

}  // namespace
}  // namespace graphics

// The mode table is built aside and moved in last, so a refused image leaves an earlier
// registration working.
int RegisterDriver(const std::uint8_t* bytes, std::size_t size) {
  using namespace graphics;
  std::size_t payloadSize = 0;
  const std::uint8_t* payload = CheckedPayload(bytes, size, image::kDriverMagic, payloadSize);
  // The null test must stay in front, since only a checked image is known to have the header field
  // at offset 6. At least 2 payload bytes are needed to read the count.
  if (payload == nullptr || Read16(bytes + 6) != kDriverVga || payloadSize < 2)
    return Refuse(kInvalidDriver);
  const std::size_t count = Read16(payload);
  // The table must fill the payload exactly. ImageGen's single mode takes 2 bytes of count and
  // four 16-bit fields, 10 bytes in all.
  if (count == 0 || payloadSize != 2 + count * image::kModeEntrySize) return Refuse(kInvalidDriver);
  std::vector<VideoMode> modes;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = payload + 2 + i * image::kModeEntrySize;
    modes.push_back({Read16(entry), Read16(entry + 2), Read16(entry + 4), Read16(entry + 6)});
  }
  TheLibrary().Modes = std::move(modes);
  return kDriverVga;
}

int RegisterFont(const std::uint8_t* bytes, std::size_t size) {
  using namespace graphics;
  std::size_t payloadSize = 0;
  const std::uint8_t* payload = CheckedPayload(bytes, size, image::kFontMagic, payloadSize);
  if (payload == nullptr || Read16(bytes + 6) != kTriplexFont ||
      payloadSize < image::kFontMetricsSize)
    return Refuse(kInvalidFont);
  StrokedFont font;
  font.First = Read16(payload);
  font.Count = Read16(payload + 2);
  // The metrics are signed bytes, with y growing downwards: 0xF4 is -12, above the origin.
  font.Top = static_cast<std::int8_t>(payload[4]);
  font.Baseline = static_cast<std::int8_t>(payload[5]);
  font.Bottom = static_cast<std::int8_t>(payload[6]);
  // Character codes must fit a byte: first 32 with count 96 ends at 128 and passes. Top above
  // baseline keeps the text height positive.
  if (font.Count == 0 || font.First + font.Count > 256 || font.Top >= font.Baseline ||
      font.Baseline > font.Bottom)
    return Refuse(kInvalidFont);
  const std::size_t strokesAt =
      image::kFontMetricsSize + static_cast<std::size_t>(font.Count) * image::kGlyphEntrySize;
  // The size comparison must come before the unsigned subtraction, which would otherwise wrap.
  // Vertices are two bytes each, so an odd remainder is refused.
  if (payloadSize < strokesAt || (payloadSize - strokesAt) % 2 != 0) return Refuse(kInvalidFont);
  const std::size_t vertices = (payloadSize - strokesAt) / 2;
  for (int i = 0; i < font.Count; ++i) {
    const std::uint8_t* glyph = payload + image::kFontMetricsSize + i * image::kGlyphEntrySize;
    const std::size_t first = Read16(glyph), count = Read16(glyph + 2);
    // Both numbers count vertices, not bytes. StrokedGlyph relies on this check and follows the
    // entry without testing it again.
    if (first + count > vertices) return Refuse(kInvalidFont);
    // With left never beyond right, no glyph can move the pen backwards.
    if (static_cast<std::int8_t>(glyph[4]) > static_cast<std::int8_t>(glyph[5]))
      return Refuse(kInvalidFont);
  }
  // The library keeps its own copy, so later changes to the caller's array cannot undo the checks.
  font.Image.assign(payload, payload + payloadSize);
  TheLibrary().Triplex = std::move(font);
  return kTriplexFont;
}
