// Bringing up the 640 x 480 16-colour screen, and the grey scale on it.
#include <string>

#include "display/CarriedImages.h"
#include "display/Display.h"
#include "display/GreyPalette.h"
#include "platform/dos/Console.h"
#include "platform/graphics/Graphics.h"

using dos::EndWithLines;

void InitGraphics() {
  if (RegisterDriver(VgaDriverImage, VgaDriverImageSize) < 0)
    EndWithLines({"VGA graphics not possible on this system"});
  if (RegisterFont(TriplexFontImage, TriplexFontImageSize) < 0)
    EndWithLines({"Error in registering Triplex Font.  Program terminated"});
  // The driver and font are the program's own, so there is no path to look in.
  OpenGraphics(graphics::kDriverVga, graphics::kModeVgaHi, "");
  const int GraphicsErrorCode = GraphicsResult();
  if (GraphicsErrorCode != graphics::kOk)
    EndWithLines(
        {"Graphics Error= " + std::to_string(GraphicsErrorCode) + ".  Program terminated"});
}

void ApplyGreyPalette() {
  for (const PaletteEntry& Entry : GreyPalette)
    SetDacRegister(Entry.DacRegister, Entry.Red, Entry.Green, Entry.Blue);
}
