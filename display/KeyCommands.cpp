// The keyboard commands, run between two received lines when a key waits.
#include <cstdlib>
#include <string>

#include "capture/Capture.h"
#include "common/ReceiverConfig.h"
#include "display/Display.h"
#include "platform/dos/Console.h"
#include "platform/dos/Services.h"
#include "platform/graphics/Graphics.h"

namespace {

// Both limits bind only the + and - keys. 65535 is also the largest 16-bit value, so testing
// before adding keeps a 16-bit delay from wrapping to 0.
constexpr std::uint16_t LongestSweepDelay = 65535;
constexpr std::uint16_t ShortestSweepDelay = 59000;
constexpr std::int16_t HelpX = 92;
constexpr std::int16_t HelpY = 190;
constexpr int DashColumn = 35;

void IncreaseSweepDelay(ReceiveState& State) {
  if (Config.SweepDelay >= LongestSweepDelay) return;
  Config.SweepDelay += 1;
  // The key only marks the change as pending; the timer itself is not touched here.
  State.TimerReprogramPending = 1;
}

// A sweep delay configured below the limit stays as it is: - never lowers it further.
void DecreaseSweepDelay(ReceiveState& State) {
  if (Config.SweepDelay <= ShortestSweepDelay) return;
  Config.SweepDelay -= 1;
  State.TimerReprogramPending = 1;
}

void ShiftPicture(ReceiveState& State, std::uint8_t Digit) {
  // '5' - '0' adds 5 ticks to the line wait. Further digits add up until DemodulateLine puts
  // NormalTicksPerLine back.
  State.TicksPerLine += Digit - '0';
}

void PositionAtTop(ReceiveState& State) {
  // Row 1, not 0, because DemodulateLine may fall back on the pixel at Row - 1. The column stays
  // as it is.
  State.Row = 1;
}

void ShowHelp(ReceiveState& State) {
  ShowHelpPopup(HelpX, HelpY);
  // The popup holds the program until a key is pressed, so line timing has to be picked up again
  // afterwards.
  Resynchronise(State);
}

void ClearPicture(ReceiveState& State) {
  State.Column = 0;
  State.Row = 1;
  ClearScreen();
  DrawGridAndHint();
  Resynchronise(State);
}

void GrabScreen(ReceiveState& State) {
  // The line clock stands still while the whole screen is read and written, and starts again
  // before resynchronising.
  StopLineClock(State);
  WriteGrabFile(State);
  // Counts on from the name really written: if grab4.raw was taken and the grab went to grab5.raw,
  // the next is grab6.raw.
  State.GrabNumber += 1;
  State.GrabFileName = GrabName(State.GrabNumber);
  StartLineClock(State);
  Resynchronise(State);
}

void WriteClosingLines() {
  dos::ConsoleWriteLine("Thanks for using Nimbrel!");
  dos::ConsoleWriteLine();
  dos::ConsoleHighIntensity(true);
  // The adjusted delay is only printed here, so the user has to carry it into the configuration.
  dos::ConsoleWriteLine("==> Exit value for \"Sweep Delay\" = " +
                        std::to_string(Config.SweepDelay));
  dos::ConsoleHighIntensity(false);
  dos::ConsoleWriteLine();
  dos::ConsoleWriteLine("If necessary, update your configuration file.");
  dos::ConsoleWriteLine();
  dos::ConsoleCursorToColumn(DashColumn);
  dos::ConsoleWriteLine("------");
  dos::ConsoleWriteLine("Nimbrel is free software for weather-fax reception: use it, copy it,");
  dos::ConsoleWriteLine("share it. While a picture comes in, press H for the list of keys;");
  dos::ConsoleWriteLine("every setting is explained beside its value in skyrx.cfg.");
}

[[noreturn]] void ExitReceiver(ReceiveState& State) {
  StopLineClock(State);
  dos::Sound(800);
  dos::Delay(20);
  dos::NoSound();
  WaitForCaptureDone(State);
  // Graphics must be closed before the closing lines go to the text console.
  CloseGraphics();
  WriteClosingLines();
  dos::ConsoleFlush();
  std::exit(0);
}

}  // namespace

// Call this only with a key waiting: LastKey is not cleared here, so otherwise the previous
// command would run again.
void HandleKeys(ReceiveState& State) {
  // Keys typed since the last line all count as the last one.
  while (dos::KeyPressed()) State.LastKey = dos::ReadKey();

  // A cursor or function key arrives as 0 and its scan code, and the scan code
  // chooses the command like any character.
  switch (State.LastKey) {
    case '+':
      IncreaseSweepDelay(State);
      break;
    case '-':
      DecreaseSweepDelay(State);
      break;
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      ShiftPicture(State, State.LastKey);
      break;
    case 8:
      Nudge(State);
      break;
    case 'p':
    case 'P':
      PositionAtTop(State);
      break;
    case 'h':
    // The up arrow lands here too, as its scan code is 72, the code of 'H'.
    case 'H':
      ShowHelp(State);
      break;
    case 'g':
    case 'G':
      GrabScreen(State);
      break;
    case 27:
      // No break is needed, since ExitReceiver never returns.
      ExitReceiver(State);
    case 'c':
    case 'C':
      ClearPicture(State);
      break;
    default:
      break;
  }
}
