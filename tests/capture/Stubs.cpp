/*
 * Replaces the demodulator, the key handler, the grid drawing, the grab naming and the graphics
 * closing with versions that note their calls in one shared log or set fixed values. Tests read
 * that log through Stubs(). It lives as long as the process, so counts and hooks carry over until
 * ResetStubs runs.
 */
#include "tests/capture/Stubs.h"

#include <cstdlib>

#include "capture/Capture.h"
#include "common/ReceiverConfig.h"
#include "demod/Demod.h"
#include "display/Display.h"
#include "platform/dos/Services.h"
#include "platform/graphics/Graphics.h"

namespace capture_test {

StubLog& Stubs() {
  static StubLog log;
  return log;
}

void ResetStubs() {
  // Assigning a fresh log also drops the OnKey hook, so Esc ends the run again.
  Stubs() = StubLog{};
}

void DefaultConfig() {
  Config = {59659, 1500, 2300, 0x220, 5, 1};
}

}  // namespace capture_test

using capture_test::Stubs;

void DemodulateLine(ReceiveState& State) {
  Stubs().Lines.push_back({State.LinePhase, State.Row, State.LineMark, PeekByte(DemodBuffer)});
  State.Column = 621;
  State.TicksPerLine = 10;
}

void HandleKeys(ReceiveState& State) {
  while (dos::KeyPressed()) State.LastKey = dos::ReadKey();
  if (Stubs().OnKey) {
    Stubs().OnKey(State, State.LastKey);
  } else if (State.LastKey == 27) {
    StopLineClock(State);
    WaitForCaptureDone(State);
    std::exit(0);
  }
}

void DrawGridAndHint() {
  ++Stubs().GridDrawings;
}

void FindNextGrabName(ReceiveState& State) {
  State.GrabNumber = 0;
  State.GrabFileName = "grab0.raw";
}

void CloseGraphics() {
  ++Stubs().GraphicsClosed;
}
