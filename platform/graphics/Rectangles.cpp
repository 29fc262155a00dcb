// Filled bars, and saving and putting back rectangles of the screen.
#include <algorithm>
#include <utility>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Library.h"
#include "platform/pc/Pc.h"

namespace graphics {
namespace {

// Bytes in front of the pixels: the width, then the height, each 16 bits with the low byte first.
constexpr std::uint32_t kImageHeader = 4;

// Two pixels share a byte and an odd last pixel takes one of its own: a width of 5 needs (5 + 1) /
// 2 = 3 bytes.
std::uint32_t RowBytes(int width) {
  return static_cast<std::uint32_t>(width + 1) / 2;
}

}  // namespace
}  // namespace graphics

void FillBar(int left, int top, int right, int bottom) {
  using namespace graphics;
  if (!RequireOpen()) return;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // Clipping has to follow the swaps. A bar wholly off the screen ends up with its low bound past
  // its high one, so the loops below draw nothing.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, pc::Vga::kWidth - 1);
  bottom = std::min(bottom, pc::Vga::kHeight - 1);
  const Settings& drawing = TheLibrary().Drawing;
  // The empty pattern still paints: it overwrites the bar with colour 0.
  const int colour = drawing.FillPattern == kEmptyFill ? 0 : drawing.FillColour;
  pc::Vga& vga = Screen();
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) vga.SetPixel(x, y, static_cast<std::uint8_t>(colour));
}

// Gives the bytes SaveRectangle writes for the same corners, in either order and without graphics
// being open. Corners (0, 0) and (4, 2) make 5 x 3 pixels: 4 + 3 * 3 = 13 bytes.
std::uint32_t ImageSize(int left, int top, int right, int bottom) {
  const int width = std::abs(right - left) + 1, height = std::abs(bottom - top) + 1;
  return graphics::kImageHeader + graphics::RowBytes(width) * static_cast<std::uint32_t>(height);
}

void SaveRectangle(int left, int top, int right, int bottom, FarPointer buffer) {
  using namespace graphics;
  if (!RequireOpen()) return;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // The size is not clipped to the screen, so the buffer must hold the full ImageSize of these
  // corners even where part of the rectangle lies outside.
  const int width = right - left + 1, height = bottom - top + 1;
  std::uint8_t* out = FarBytes(buffer);
  out[0] = static_cast<std::uint8_t>(width & 0xFF);
  out[1] = static_cast<std::uint8_t>(width >> 8);
  out[2] = static_cast<std::uint8_t>(height & 0xFF);
  out[3] = static_cast<std::uint8_t>(height >> 8);
  out += kImageHeader;
  const pc::Vga& vga = Screen();
  for (int y = top; y <= bottom; ++y) {
    // Pixels are ORed in below, so the row must start at zero; this also leaves the spare half
    // byte of an odd width at 0.
    std::fill(out, out + RowBytes(width), std::uint8_t{0});
    for (int x = left; x <= right; ++x) {
      const bool inside = x >= 0 && y >= 0 && x < pc::Vga::kWidth && y < pc::Vga::kHeight;
      const std::uint8_t pixel = inside ? vga.Pixel(x, y) : 0;
      const int column = x - left;
      // The even column goes in the high half: neighbouring pixels 3 and 10 become 0x3A.
      out[column / 2] |= static_cast<std::uint8_t>(column % 2 == 0 ? pixel << 4 : pixel);
    }
    out += RowBytes(width);
  }
}

void RestoreRectangle(int left, int top, FarPointer buffer, int mode) {
  using namespace graphics;
  if (!RequireOpen()) return;
  const std::uint8_t* in = FarBytes(buffer);
  // The size comes from the buffer, so it must already hold an image laid out as SaveRectangle
  // does it.
  const int width = in[0] | (in[1] << 8), height = in[2] | (in[3] << 8);
  in += kImageHeader;
  pc::Vga& vga = Screen();
  for (int row = 0; row < height; ++row) {
    const int y = top + row;
    for (int column = 0; column < width; ++column) {
      const int x = left + column;
      // Skipping a pixel does not shift the others: column and row still count from the image's
      // own corner.
      if (x < 0 || y < 0 || x >= pc::Vga::kWidth || y >= pc::Vga::kHeight) continue;
      const std::uint8_t saved = column % 2 == 0 ? in[column / 2] >> 4 : in[column / 2] & 0x0F;
      const std::uint8_t now = vga.Pixel(x, y);
      std::uint8_t result = saved;
      switch (mode) {
        case kXorPut:
          // Putting the same image twice in one place brings the screen back: 6 ^ 3 = 5, then 5 ^
          // 3 = 6.
          result = now ^ saved;
          break;
        case kOrPut:
          result = now | saved;
          break;
        case kAndPut:
          result = now & saved;
          break;
        case kNotPut:
          // The complement is taken as an int, so the mask cuts it back to four bits: 5 becomes
          // 10.
          result = ~saved & 0x0F;
          break;
        default:
          break;
      }
      vga.SetPixel(x, y, result);
    }
    in += RowBytes(width);
  }
}
