// Prints how long the display's heavier steps take on this host, on a
// machine with the fast clock and no window (pauses take no host time).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "display/Display.h"
#include "platform/dos/Services.h"
#include "platform/graphics/Graphics.h"
#include "platform/host/station/PaintedChart.h"
#include "platform/pc/Machine.h"
#include "platform/pc/Pc.h"

namespace {

// As the archive watches the plotting: every row kept as painted.
class Keeper : public pc::PlotWatch {
 public:
  void RowPlotted(int y, int pixels) override { chart.Plotted(pc::TheMachine().vga(), y, pixels); }
  void ScreenCleared() override { chart.Cleared(0); }
  host::PaintedChart chart;
};

void Measure(const char* what, int rounds, const std::function<void(int)>& step) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) step(i);
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  std::printf("%-44s %10.1f us\n", what, took.count() / rounds);
}

}  // namespace

int main() {
  pc::InstallMachine(std::make_unique<pc::Machine>(pc::ClockKind::kFast, 200000));
  dos::SetDateAndTime(1994, 3, 5, 9, 7, 0);
  InitGraphics();
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) PlotPixel(x, y, (x ^ y) & 15);

  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("skyrx-bench-display-" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  std::filesystem::current_path(directory);

  Measure("grab file (status bar + 480 rows of 640)", 50, [](int i) {
    ReceiveState State{};
    State.GrabNumber = static_cast<std::int16_t>(i);
    State.GrabFileName = GrabName(State.GrabNumber);
    WriteGrabFile(State);
  });
  Measure("save and restore the 453 x 101 help box", 200, [](int) {
    const std::uint32_t size = ImageSize(92, 190, 544, 290);
    const FarPointer buffer = GetMem(size);
    SaveRectangle(92, 190, 544, 290, buffer);
    RestoreRectangle(92, 190, buffer, graphics::kCopyPut);
    FreeMem(buffer, size);
  });
  Measure("grid and hint", 200, [](int) { DrawGridAndHint(); });
  // The demodulator's traffic: a received line pair is one row of 621 single
  // pixels; with the archive on, each row is also kept as painted.
  const auto plot_rows = [](int i) {
    const int y = 1 + i % 479;
    for (int x = 0; x < 621; ++x) PlotPixel(x, y, (x + i) & 15);
  };
  Measure("one row of 621 pixels plotted", 48000, plot_rows);
  Keeper keeper;
  pc::TheMachine().SetPlotWatch(&keeper);
  // 8000 rows: within what a chart keeps, so no row is dropped.
  Measure("the same, each row kept for the archive", 8000, plot_rows);
  pc::TheMachine().SetPlotWatch(nullptr);
  Measure("status bar", 200, [](int) { DrawStatusBar(); });
  SetTextStyle(graphics::kTriplexFont, graphics::kHorizontalDirection, 9);
  Measure("one copy of the title, Triplex size 9", 200, [](int) { DrawText(30, 160, "Nimbrel!"); });

  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(directory);
  return 0;
}
