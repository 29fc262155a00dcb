// Everything on the screen that is not picture: the welcome screen, the grid
// with its hint, the date and time bar of a grab, and the help popup.
#include <cstdio>
#include <string>

#include "display/Display.h"
#include "platform/dos/Services.h"
#include "platform/graphics/Graphics.h"
#include "platform/pc/Pc.h"

using namespace graphics;

const char* const MonthNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

const char* const HelpLines[8] = {
    "g|G      - (G)rab current screen",
    "c|C      - (C)lear screen",
    "p|P      - (P)osition graphics cursor at top of screen",
    "h|H      - (H)elp with commands (display this screen)",
    "0..9     - shift graphics cursor left",
    "BS       - (backspace) nudge cursor left / stop nudge",
    "ESC      - (ESC)ape key : exit program",
    "+ | -    - increase | decrease sweep delay",
};

namespace {

constexpr int HelpWidth = 453;
constexpr int HelpHeight = 101;

// DAC register 62 shows colour index 14 under the EGA palette: the title's front.
void FlashTitle() {
  for (int Flash = 0; Flash < 10; ++Flash) {
    dos::Delay(50);
    SetDacRegister(62, 50, 0, 63);
    dos::Delay(50);
    SetDacRegister(62, 63, 63, 12);
  }
}

void DrawTitleCopy(int Colour, int X, int Y) {
  SetDrawingColour(Colour);
  DrawText(X, Y, "Nimbrel!");
  dos::Delay(20);
}

}  // namespace

void ShowWelcomeScreen() {
  SetTextJustification(kLeftText, kTopText);
  SetBackgroundColour(7);

  SetDrawingColour(4);
  SetTextStyle(kTriplexFont, kHorizontalDirection, 4);
  DrawText(10, 100, "welcome to...");

  // Seventeen copies, each a pixel further down and right: a slanting shadow
  // in blue and brown behind the yellow front.
  SetTextStyle(kTriplexFont, kHorizontalDirection, 9);
  for (int i = 0; i <= 6; ++i) DrawTitleCopy(1, 30 + i, 160 + i);
  for (int i = 6; i <= 11; ++i) DrawTitleCopy(6, 32 + i, 160 + i);
  for (int i = 12; i <= 15; ++i) DrawTitleCopy(14, 33 + i, 160 + i);
  FlashTitle();

  SetDrawingColour(5);
  SetTextStyle(kTriplexFont, kHorizontalDirection, 2);
  DrawText(250, 310, "Real-time grey-scale weather");
  DrawText(250, 330, "photos from your PC sound card!");

  SetTextStyle(kDefaultFont, kHorizontalDirection, 1);
  SetDrawingColour(9);
  DrawText(285, 370, "Free software for weather-fax reception");

  SetDrawingColour(1);
  SetTextStyle(kTriplexFont, kHorizontalDirection, 2);
  DrawText(270, 270, "Version 2.0");

  SetDrawingColour(4);
  SetTextStyle(kDefaultFont, kHorizontalDirection, 1);
  DrawText(10, 470, "Initializing... Please wait");
}

void DrawGridAndHint() {
  for (int Y = 19; Y <= 479; Y += 20)
    for (int X = 20; X <= 620; X += 20) PlotPixel(X, Y, 15);
  SetDrawingColour(15);
  DrawText(190, 465, "Type \"H\" for command help");
}

void DrawStatusBar() {
  const dos::Date Today = dos::GetDate();
  const dos::Time Now = dos::GetTime();
  char StatusText[64];
  std::snprintf(StatusText, sizeof StatusText, "%02d %s %4d   %02d:%02d local", Today.Day,
                MonthNames[Today.Month - 1], Today.Year, Now.Hour, Now.Minute);

  const int Y = MaxY();
  SetTextStyle(kDefaultFont, kHorizontalDirection, 1);
  SetFillStyle(kSolidFill, 15);
  FillBar(56, Y - 11, 262, Y - 1);
  SetDrawingColour(0);
  DrawText(60, Y - 9, StatusText);
}

void ShowHelpPopup(std::int16_t X, std::int16_t Y) {
  const std::uint32_t SaveSize = ImageSize(X, Y, X + HelpWidth - 1, Y + HelpHeight - 1);
  const FarPointer SaveBuffer = GetMem(SaveSize);

  SetDrawingColour(15);
  SetTextStyle(kDefaultFont, kHorizontalDirection, 1);
  SetFillStyle(kSolidFill, 4);
  SaveRectangle(X, Y, X + HelpWidth - 1, Y + HelpHeight - 1, SaveBuffer);
  FillBar(X, Y, X + HelpWidth - 1, Y + HelpHeight - 1);
  for (int i = 0; i < 8; ++i) DrawText(X + 10, Y + 10 + 10 * i, HelpLines[i]);

  dos::Sound(1000);
  dos::Delay(100);
  dos::NoSound();

  // The key that closes the popup, and any typed ahead, are swallowed here.
  while (!dos::KeyPressed()) Idle();
  while (dos::KeyPressed()) dos::ReadKey();

  RestoreRectangle(X, Y, SaveBuffer, kCopyPut);
  FreeMem(SaveBuffer, SaveSize);
}
