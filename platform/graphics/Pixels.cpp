// Single pixels: the demodulator's whole traffic with the screen, so they go
// straight to the VGA, counted in runs along a row for whoever keeps the rows.
// Outside the screen nothing is drawn and 0 is read.
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Library.h"
#include "platform/pc/Machine.h"

namespace graphics {

void EndPlotRun() {
  PlotRun& run = TheLibrary().Plotting;
  if (run.Pixels > 0) {
    if (pc::PlotWatch* watch = pc::TheMachine().plot_watch())
      watch->RowPlotted(run.Row, run.Pixels);
  }
  run = PlotRun{};
}

}  // namespace graphics

void PlotPixel(int x, int y, int colour) {
  if (x < 0 || y < 0 || x >= pc::Vga::kWidth || y >= pc::Vga::kHeight) return;
  graphics::NotePlot(graphics::TheLibrary().Plotting, x, y);
  pc::TheMachine().vga().SetPixel(x, y, static_cast<std::uint8_t>(colour));
}

int ReadPixel(int x, int y) {
  if (x < 0 || y < 0 || x >= pc::Vga::kWidth || y >= pc::Vga::kHeight) return 0;
  return pc::TheMachine().vga().Pixel(x, y);
}

int MaxY() {
  return pc::Vga::kHeight - 1;
}
