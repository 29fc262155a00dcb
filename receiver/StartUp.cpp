// Start-up brings the machine from a bare text screen to the running receive
// loop, in this order; every error found on the way has written its lines and
// ended the program before the next step.
#include "receiver/StartUp.h"

#include <cstring>

#include "capture/Capture.h"
#include "common/CaptureBuffers.h"
#include "common/ReceiverConfig.h"
#include "demod/Demod.h"
#include "display/Display.h"
#include "platform/dos/Console.h"
#include "platform/graphics/Graphics.h"
#include "receiver/Configuration.h"
#include "receiver/ReceiveLoop.h"

namespace {

// The card records the first 4972 bytes of a buffer; the rest holds silence so
// that the last pixel's search past the block reads defined samples.
FarPointer AllocateCaptureBuffer() {
  const FarPointer Buffer = GetDmaMem(CaptureBufferSize);
  std::memset(FarBytes(Buffer), 128, CaptureBufferSize);
  return Buffer;
}

}  // namespace

void StartReceiver(int ArgumentCount, char** Arguments) {
  dos::ConsoleClearScreen();
  HalfCyclesPerPixel = StandardHalfCyclesPerPixel;
  ReadConfiguration(ArgumentCount, Arguments);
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
