/*
 * Resets the display state and stores DAC colours, marking what changed so that a redraw can skip
 * the rest.
 */
#include "platform/pc/Vga.h"

namespace pc {

DacColour Vga::EgaColour(int value) {
  // Primary bits count two thirds of full scale, secondary bits one third.
  auto component = [value](int primary, int secondary) {
    // Value 20 has bits 4 and 2 set, which gives red 42, green 21 and blue 0.
    return static_cast<std::uint8_t>(((value >> primary) & 1) * 42 +
                                     ((value >> secondary) & 1) * 21);
  };
  return {component(2, 5), component(1, 4), component(0, 3)};
}

void Vga::SetMode() {
  pixels_.fill(0);
  palette_ = kEgaPalette;
  for (int reg = 0; reg < 256; ++reg) dac_[reg] = reg < 64 ? EgaColour(reg) : DacColour{};
  changed_rows_.set();
  colours_changed_ = true;
  ++generation_;
}

void Vga::SetDac(int reg, DacColour colour) {
  dac_[reg & 255] = {static_cast<std::uint8_t>(colour.Red & 63),
                     static_cast<std::uint8_t>(colour.Green & 63),
                     static_cast<std::uint8_t>(colour.Blue & 63)};
  // No row is marked, since the stored pixels stay the same.
  colours_changed_ = true;
  ++generation_;
}

}  // namespace pc
