// The VGA in its 640 x 480 16-colour mode: a colour index 0..15 per pixel, 16
// palette registers choosing DAC registers, 256 DAC registers of 6-bit red,
// green and blue. What is shown is index -> palette register -> DAC register.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

namespace pc {

struct DacColour {
  std::uint8_t Red = 0, Green = 0, Blue = 0;  // 0..63 each
  friend bool operator==(DacColour, DacColour) = default;
};

class Vga {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;

  Vga() { SetMode(); }

  // Entering the mode: every pixel 0, the EGA palette and the 64 EGA colours.
  void SetMode();

  std::uint8_t Pixel(int x, int y) const { return pixels_[y * kWidth + x]; }
  void SetPixel(int x, int y, std::uint8_t index) {
    pixels_[y * kWidth + x] = index & 0x0F;
    changed_rows_.set(static_cast<std::size_t>(y));
    ++generation_;
  }
  const std::uint8_t* Pixels() const { return pixels_.data(); }
  // Counts as a change of every row.
  std::uint8_t* MutablePixels() {
    changed_rows_.set();
    ++generation_;
    return pixels_.data();
  }

  std::uint8_t PaletteRegister(int index) const { return palette_[index & 15]; }
  void SetPaletteRegister(int index, std::uint8_t value) {
    palette_[index & 15] = value & 63;
    colours_changed_ = true;
    ++generation_;
  }
  DacColour Dac(int reg) const { return dac_[reg & 255]; }
  void SetDac(int reg, DacColour colour);

  // The colour a pixel of this index shows now.
  DacColour Shown(std::uint8_t index) const { return dac_[palette_[index & 15]]; }

  // Changes whenever pixels or registers change; the window redraws on a change.
  std::uint64_t Generation() const { return generation_; }
  // What changed since the last ForgetChanges: the rows whose pixels were
  // written, and whether any index may now show another colour. The window
  // converts only that much of the picture.
  bool RowChanged(int y) const { return changed_rows_[static_cast<std::size_t>(y)]; }
  bool ColoursChanged() const { return colours_changed_; }
  void ForgetChanges() {
    changed_rows_.reset();
    colours_changed_ = false;
  }

  // The standard EGA colour of a 6-bit palette value (bits rgbRGB).
  static DacColour EgaColour(int value);
  static constexpr std::array<std::uint8_t, 16> kEgaPalette = {0,  1,  2,  3,  4,  5,  20, 7,
                                                               56, 57, 58, 59, 60, 61, 62, 63};

 private:
  std::array<std::uint8_t, kWidth * kHeight> pixels_{};
  std::array<std::uint8_t, 16> palette_{};
  std::array<DacColour, 256> dac_{};
  std::uint64_t generation_ = 0;
  std::bitset<kHeight> changed_rows_;
  bool colours_changed_ = false;
};

}  // namespace pc
