// The sound card: DSP reset and commands, one DMA block per line, and the
// interrupt handler that announces the block's end.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture/Capture.h"
#include "platform/dos/Console.h"
#include "platform/dos/Services.h"
#include "platform/graphics/Graphics.h"
#include "receiver/Configuration.h"

FarPointer CaptureBuffer[2];
FarPointer FillBuffer;
FarPointer DemodBuffer;
volatile std::uint16_t CaptureDone = 1;
DmaChannelEntry DmaChannelSetup;

const DmaChannelRow DmaChannelTable[3] = {
    {0, {0x00, 0x01, 0x87, 0x04, 0x00, 0x44}},
    {1, {0x02, 0x03, 0x83, 0x05, 0x01, 0x45}},
    {3, {0x06, 0x07, 0x82, 0x07, 0x03, 0x47}},
};

std::uint16_t DspWritePort;
std::uint16_t DspReadStatusPort;
std::uint8_t DspTimeConstant;
FarPointer SavedIrqVector;

namespace {

constexpr std::uint16_t PicCommandPort = 0x20;
constexpr std::uint16_t PicMaskPort = 0x21;
constexpr std::uint8_t EndOfInterrupt = 0x20;
constexpr std::uint16_t DmaSingleMaskPort = 0x0A;
constexpr std::uint16_t DmaModePort = 0x0B;
constexpr std::uint16_t DmaFlipFlopPort = 0x0C;
constexpr std::uint8_t DspSetTimeConstant = 0x40;
constexpr std::uint8_t DspRecordSingleCycle = 0x24;
constexpr std::uint8_t DspSpeakerOff = 0xD3;
constexpr std::uint8_t DspReady = 0xAA;
constexpr std::uint16_t BlockLengthCode =
    BlockSamples - 1;  // the DSP and the 8237 count length - 1

// Machine time at which the block in flight was started.
std::uint64_t BlockStartTime = 0;

[[noreturn]] void EndWithMessage(const char* First, const char* Second = nullptr) {
  dos::ConsoleWriteLine(First);
  if (Second) dos::ConsoleWriteLine(Second);
  dos::ConsoleFlush();
  std::exit(1);
}

std::uint8_t CardVector() {
  return static_cast<std::uint8_t>(Config.CardIrq + 8);
}

FarPointer ReadVector(std::uint8_t Number) {
  const auto At = static_cast<std::uint16_t>(Number * 4);
  FarPointer Vector;
  Vector.Offset = PeekWord({0, At});
  Vector.Segment = PeekWord({0, static_cast<std::uint16_t>(At + 2)});
  return Vector;
}

void WriteVector(std::uint8_t Number, FarPointer Vector) {
  const auto At = static_cast<std::uint16_t>(Number * 4);
  PokeWord({0, At}, Vector.Offset);
  PokeWord({0, static_cast<std::uint16_t>(At + 2)}, Vector.Segment);
}

void UnmaskCardLine() {
  OutPort(PicMaskPort, static_cast<std::uint8_t>(InPort(PicMaskPort) & ~(1u << Config.CardIrq)));
}

void MaskCardLine() {
  OutPort(PicMaskPort, static_cast<std::uint8_t>(InPort(PicMaskPort) | (1u << Config.CardIrq)));
}

// The block's physical address as the 8237 takes it: the page register holds
// bits 16..19, the address register bits 0..15.
void ProgramDmaChannel(FarPointer Buffer) {
  const std::uint32_t Physical = Buffer.Physical();
  const auto Page = static_cast<std::uint8_t>(Physical >> 16);
  const auto Address = static_cast<std::uint16_t>(Physical & 0xFFFF);
  OutPort(DmaSingleMaskPort, DmaChannelSetup.MaskByte);
  OutPort(DmaFlipFlopPort, 0);
  OutPort(DmaModePort, DmaChannelSetup.ModeByte);
  OutPort(DmaChannelSetup.AddressPort, Address & 0xFF);
  OutPort(DmaChannelSetup.AddressPort, Address >> 8);
  OutPort(DmaChannelSetup.PagePort, Page);
  OutPort(DmaChannelSetup.CountPort, BlockLengthCode & 0xFF);
  OutPort(DmaChannelSetup.CountPort, BlockLengthCode >> 8);
  OutPort(DmaSingleMaskPort, DmaChannelSetup.UnmaskByte);
}

// The card never announced the block: put the machine back as the receiver
// found it (vector, line, timer, time of day) and say which line was waited on.
[[noreturn]] void NoInterruptFromCard() {
  DisableInterrupts();
  WriteVector(CardVector(), SavedIrqVector);
  MaskCardLine();
  EnableInterrupts();
  CloseGraphics();
  if (TimerDivisorInForce != 0 && LineClockState)
    StopLineClock(*LineClockState);
  else
    RestoreTimer();
  const std::string Message =
      "No interrupt from the sound card on IRQ " + std::to_string(Config.CardIrq);
  EndWithMessage(Message.c_str());
}

}  // namespace

void SelectDmaChannel() {
  for (const DmaChannelRow& Row : DmaChannelTable) {
    if (Row.Channel == Config.DmaChannel) {
      DmaChannelSetup = Row.Entry;
      return;
    }
  }
  dos::ConsoleClearScreen();
  EndWithMessage("Incorrect DMA channel in configuration file", "DMA channel must be 0, 1, or 3");
}

// The card's line must be one of the master 8259's, and not the timer's (0) or
// the keyboard's (1): hooking those would stop the line clock or the keys.
void SelectIrqLine() {
  if (Config.CardIrq >= 2 && Config.CardIrq <= 7) return;
  dos::ConsoleClearScreen();
  EndWithMessage("Incorrect IRQ in configuration file", "IRQ must be 2 to 7");
}

void DeriveDspPorts(std::uint16_t Base) {
  DspWritePort = static_cast<std::uint16_t>(Base + 0x0C);
  DspReadStatusPort = static_cast<std::uint16_t>(Base + 0x0E);
  DspTimeConstant = 156;  // 1000000 / (256 - 156) = 10000 samples a second
}

// A DSP that does not answer within the time limit is not there, or sits at
// another base port (where nothing answers: the bus reads 0xFF).
void ResetDsp(std::uint16_t Base) {
  const auto ResetPort = static_cast<std::uint16_t>(Base + 0x06);
  const auto ReadDataPort = static_cast<std::uint16_t>(Base + 0x0A);
  const auto ReadStatusPort = static_cast<std::uint16_t>(Base + 0x0E);
  OutPort(ResetPort, 1);
  dos::Delay(1);
  OutPort(ResetPort, 0);
  const std::uint64_t Started = MachineMicroseconds();
  for (;;) {
    if ((InPort(ReadStatusPort) & 0x80) != 0 && InPort(ReadDataPort) == DspReady) return;
    if (MachineMicroseconds() - Started > DspResetTimeLimit) {
      CloseGraphics();
      char Message[64];
      std::snprintf(Message, sizeof Message, "Sound card not found at base port $%X", Base);
      EndWithMessage(Message);
    }
    Idle();
  }
}

// The wait follows the write, so the next byte always finds the DSP ready.
void WriteDspByte(std::uint8_t Value) {
  OutPort(DspWritePort, Value);
  while ((InPort(DspWritePort) & 0x80) != 0) Idle();
}

void SpeakerOff() {
  WriteDspByte(DspSpeakerOff);
}

void StartCaptureBlock() {
  DisableInterrupts();
  CaptureDone = 0;
  SavedIrqVector = ReadVector(CardVector());
  WriteVector(CardVector(), HandlerAddress(CaptureInterruptHandler));
  UnmaskCardLine();
  EnableInterrupts();
  BlockStartTime = MachineMicroseconds();
  WriteDspByte(DspSetTimeConstant);
  WriteDspByte(DspTimeConstant);
  ProgramDmaChannel(FillBuffer);
  WriteDspByte(DspRecordSingleCycle);
  WriteDspByte(BlockLengthCode & 0xFF);
  WriteDspByte(BlockLengthCode >> 8);
}

// Entered by the hardware; registers and the program's data are the machine's
// concern here. It unhooks itself, so it runs once per block.
void CaptureInterruptHandler() {
  DisableInterrupts();
  CaptureDone = 1;
  InPortWord(DspReadStatusPort);  // acknowledges the DSP; the value does not matter
  OutPort(PicCommandPort, EndOfInterrupt);
  WriteVector(CardVector(), SavedIrqVector);
  MaskCardLine();
  EnableInterrupts();
}

// The limit is looked at after the idle turn, so a block that ended while the
// machine was held up still gets its interrupt delivered first.
void WaitForCaptureDone() {
  while (CaptureDone == 0) {
    Idle();
    if (CaptureDone == 0 && MachineMicroseconds() - BlockStartTime > CaptureTimeLimit)
      NoInterruptFromCard();
  }
}
