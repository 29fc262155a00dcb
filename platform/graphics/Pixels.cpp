// Single pixels: the demodulator's whole traffic with the screen, so they go
// straight to the VGA. Outside the screen nothing is drawn and 0 is read.
#include "platform/graphics/Graphics.h"
#include "platform/pc/Machine.h"

void PlotPixel(int x, int y, int colour) {
  if (x < 0 || y < 0 || x >= pc::Vga::kWidth || y >= pc::Vga::kHeight) return;
  pc::TheMachine().vga().SetPixel(x, y, static_cast<std::uint8_t>(colour));
}

int ReadPixel(int x, int y) {
  if (x < 0 || y < 0 || x >= pc::Vga::kWidth || y >= pc::Vga::kHeight) return 0;
  return pc::TheMachine().vga().Pixel(x, y);
}

int MaxY() {
  return pc::Vga::kHeight - 1;
}
