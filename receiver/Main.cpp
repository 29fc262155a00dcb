// skyrx: real-time grey-scale weather pictures from a sound card.
//
// Start-up brings the machine from a bare text screen to the running receive
// loop, in this order; every error found on the way has written its lines and
// ended the program before the next step.
#include <cstring>

#include "capture/Capture.h"
#include "demod/Demod.h"
#include "display/Display.h"
#include "platform/dos/Console.h"
#include "platform/graphics/Graphics.h"
#include "platform/host/Boot.h"
#include "receiver/Configuration.h"
#include "receiver/ReceiveState.h"

namespace {

// The card records the first 4972 bytes of a buffer; the rest holds silence so
// that the last pixel's search past the block reads defined samples.
FarPointer AllocateCaptureBuffer() {
  const FarPointer Buffer = GetDmaMem(CaptureBufferSize);
  std::memset(FarBytes(Buffer), 128, CaptureBufferSize);
  return Buffer;
}

}  // namespace

int main(int argc, char** argv) {
  host::BootMachine(argc, argv);
  dos::ConsoleClearScreen();
  HalfCyclesPerPixel = 2;
  ReadConfiguration(argc, argv);
  SelectDmaChannel();
  SelectIrqLine();
  InitGraphics();
  ShowWelcomeScreen();
  BuildDemodulationTables();
  DeriveDspPorts(Config.CardBasePort);
  CaptureBuffer[0] = AllocateCaptureBuffer();
  CaptureBuffer[1] = AllocateCaptureBuffer();
  ClearScreen();
  SetBackgroundColour(0);
  ApplyGreyPalette();
  ResetDsp(Config.CardBasePort);
  SpeakerOff();
  ReceiveLoop();
}
