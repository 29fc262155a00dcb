// The receive loop: one received line per pass. The card fills one capture
// buffer while the other is demodulated; two lines make one screen row.
#include "receiver/ReceiveLoop.h"

#include "capture/Capture.h"
#include "common/CaptureBuffers.h"
#include "common/ReceiveState.h"
#include "common/ReceiverConfig.h"
#include "demod/Demod.h"
#include "display/Display.h"
#include "platform/dos/Services.h"

namespace {

constexpr std::uint16_t LineBufferSize = 640;
constexpr std::int16_t PictureLastRow = 479;

void PrepareReceiveState(ReceiveState& State) {
  State.TimerReprogramPending = 0;
  State.NudgeArmed = 1;
  State.TicksPerLine = NormalTicksPerLine;
  StartLineClock(State);
  State.PreviousLevel = 0;
  FindNextGrabName(State);
  State.LastRow = PictureLastRow;
  State.FrequencySpan =
      static_cast<double>(static_cast<std::uint16_t>(Config.HighFrequency - Config.LowFrequency));
  State.LineA = FarBytes(GetMem(LineBufferSize));
  State.LineB = FarBytes(GetMem(LineBufferSize));
  State.LinePhase = 0;
  FillBuffer = CaptureBuffer[0];
  State.BufferToggle = 1;
  State.Row = 1;
  State.Column = 0;
  DrawGridAndHint();
  // The first line starts right at a tick.
  State.LineMark = ReadTickCount();
  WaitForTickChange(State.LineMark);
  State.LineMark = ReadTickCount();
  StartCaptureBlock();
}

// The block in flight is the one now named DemodBuffer.
void ExchangeCaptureBuffers(ReceiveState& State) {
  if (State.BufferToggle == 1) {
    DemodBuffer = CaptureBuffer[0];
    FillBuffer = CaptureBuffer[1];
  } else {
    DemodBuffer = CaptureBuffer[1];
    FillBuffer = CaptureBuffer[0];
  }
  State.BufferToggle = !State.BufferToggle;
}

// Only the optional reprogramming and one read of the tick count lie between
// the tick and the block's start.
void StartNextLine(ReceiveState& State) {
  WaitLineTicks(State);
  if (State.TimerReprogramPending == 1) {
    SetTimerDivisor(Config.SweepDelay);
    State.TimerReprogramPending = 0;
  }
  State.LineMark = ReadTickCount();
  StartCaptureBlock();
}

void AdvanceLine(ReceiveState& State) {
  State.Column = 0;
  if (State.LinePhase == 0) {
    State.LinePhase = 1;
    return;
  }
  State.LinePhase = 0;
  State.Row = static_cast<std::int16_t>(State.Row + 1);
  if (State.Row > State.LastRow) State.Row = 1;
}

}  // namespace

void ReceiveLoop() {
  ReceiveState State{};
  PrepareReceiveState(State);
  for (;;) {
    ExchangeCaptureBuffers(State);
    WaitForCaptureDone(State);
    if (dos::KeyPressed()) HandleKeys(State);
    StartNextLine(State);
    DemodulateLine(State);
    AdvanceLine(State);
  }
}
