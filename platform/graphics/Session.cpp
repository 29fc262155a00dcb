// Opening and closing graphics, the result code, and the drawing settings.
#include <algorithm>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Library.h"
#include "platform/pc/Machine.h"

namespace graphics {

pc::Vga& Screen() {
  return pc::TheMachine().vga();
}

bool RequireOpen() {
  EndPlotRun();
  if (TheLibrary().Open) return true;
  TheLibrary().Result = kNotInitialised;
  return false;
}

}  // namespace graphics

using graphics::TheLibrary;

// Success or failure shows only in the stored result, which the caller fetches with
// GraphicsResult. A failed call leaves the settings and the open state as they were.
void OpenGraphics(int driver, int mode, const char* /*path*/) {
  using namespace graphics;
  Library& library = TheLibrary();
  if (driver != kDriverVga || library.Modes.empty()) {
    library.Result = kDriverNotFound;
    return;
  }
  bool known = false;
  // The number alone is not enough: a registered mode whose size or colours differ from the
  // emulated screen counts as unknown.
  for (const VideoMode& entry : library.Modes)
    known = known || (entry.Number == mode && entry.Width == pc::Vga::kWidth &&
                      entry.Height == pc::Vga::kHeight && entry.Colours == 16);
  if (!known) {
    library.Result = kInvalidMode;
    return;
  }
  pc::Machine& machine = pc::TheMachine();
  // The display is opened only on the way from closed to open, so a second call just resets the
  // mode and settings. A machine without a display passes too.
  if (!library.Open && machine.display() != nullptr && !machine.display()->Open()) {
    library.Result = kNotDetected;
    return;
  }
  machine.vga().SetMode();
  library.Drawing = Settings{};
  // PlotPixel counts pixels even while graphics are closed; a run left over from then is dropped
  // here without being reported.
  library.Plotting = PlotRun{};
  library.Open = true;
  library.Result = kOk;
}

// Reading clears the result, so a second call in a row gives kOk. A caller that needs the code
// twice must keep it.
int GraphicsResult() {
  const int result = TheLibrary().Result;
  TheLibrary().Result = graphics::kOk;
  return result;
}

// Closing when nothing is open does nothing. Otherwise the last run of pixels is reported before
// the display goes.
void CloseGraphics() {
  graphics::Library& library = TheLibrary();
  if (!library.Open) return;
  graphics::EndPlotRun();
  library.Open = false;
  if (pc::Display* display = pc::TheMachine().display()) display->Close();
}

bool GraphicsOpen() {
  return TheLibrary().Open;
}

void ClearScreen() {
  if (!graphics::RequireOpen()) return;
  std::uint8_t* pixels = graphics::Screen().MutablePixels();
  std::fill(pixels, pixels + pc::Vga::kWidth * pc::Vga::kHeight, std::uint8_t{0});
  // The watch hears of the clearing after the fill, and after RequireOpen has reported any
  // unfinished run, so events reach it in order.
  if (pc::PlotWatch* watch = pc::TheMachine().plot_watch()) watch->ScreenCleared();
}

// Changes a palette register and no pixels. The colour wraps to 0..15, so 17 picks the same entry
// as 1.
void SetBackgroundColour(int colour) {
  if (!graphics::RequireOpen()) return;
  // Index 0 is the background: its palette register takes the colour's value.
  const std::uint8_t value = colour == 0 ? 0 : pc::Vga::kEgaPalette[colour & 15];
  graphics::Screen().SetPaletteRegister(0, value);
}

// Works without graphics open, but OpenGraphics puts the default back, so it has to be called
// after opening to last. Only the low four bits count: 20 becomes 4.
void SetDrawingColour(int colour) {
  TheLibrary().Drawing.Colour = colour & 15;
}

void SetTextStyle(int font, int /*direction*/, int size) {
  using namespace graphics;
  Library& library = TheLibrary();
  // Falling back to the bitmap font keeps DrawText from using a stroked font that was never
  // registered. The error is recorded, yet the size below still takes effect.
  if (font == kTriplexFont && library.Triplex.Count == 0) {
    library.Result = kFontNotFound;
    font = kDefaultFont;
  } else if (font != kDefaultFont && font != kTriplexFont) {
    library.Result = kInvalidFontNumber;
    font = kDefaultFont;
  }
  library.Drawing.Font = font;
  library.Drawing.Size = std::clamp(size, 1, 10);
}

void SetTextJustification(int horizontal, int vertical) {
  graphics::Settings& drawing = TheLibrary().Drawing;
  // Values out of range go to the nearest end: -1 becomes 0 and 7 becomes 2.
  drawing.Horizontal = std::clamp(horizontal, 0, 2);
  drawing.Vertical = std::clamp(vertical, 0, 2);
}

// Every pattern but the empty one is stored as solid, so FillBar has just two cases to tell apart.
void SetFillStyle(int pattern, int colour) {
  graphics::Settings& drawing = TheLibrary().Drawing;
  drawing.FillPattern =
      pattern == graphics::kEmptyFill ? graphics::kEmptyFill : graphics::kSolidFill;
  drawing.FillColour = colour & 15;
}

void SetDacRegister(int reg, int red, int green, int blue) {
  if (!graphics::RequireOpen()) return;
  graphics::Screen().SetDac(reg, {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                  static_cast<std::uint8_t>(blue)});
}
