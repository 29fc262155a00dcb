// The sound card: DSP reset and commands, one DMA block per line, and the
// interrupt handler that announces the block's end.
#include <cstdio>
#include <string>

#include "capture/Capture.h"
#include "common/ReceiverConfig.h"
#include "platform/dos/Console.h"
#include "platform/dos/Services.h"
#include "platform/graphics/Graphics.h"

SoundCardRecord SoundCard = {{}, 0, 0, {}, 0, 1};

const DmaChannelRow DmaChannelTable[3] = {
    {0, {0x00, 0x01, 0x87, 0x04, 0x00, 0x44}},
    {1, {0x02, 0x03, 0x83, 0x05, 0x01, 0x45}},
    {3, {0x06, 0x07, 0x82, 0x07, 0x03, 0x47}},
};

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
  const DmaChannelEntry& Setup = SoundCard.DmaChannelSetup;
  const std::uint32_t Physical = Buffer.Physical();
  const auto Page = static_cast<std::uint8_t>(Physical >> 16);
  const auto Address = static_cast<std::uint16_t>(Physical & 0xFFFF);
  OutPort(DmaSingleMaskPort, Setup.MaskByte);
  OutPort(DmaFlipFlopPort, 0);
  OutPort(DmaModePort, Setup.ModeByte);
  OutPort(Setup.AddressPort, Address & 0xFF);
  OutPort(Setup.AddressPort, Address >> 8);
  OutPort(Setup.PagePort, Page);
  OutPort(Setup.CountPort, BlockLengthCode & 0xFF);
  OutPort(Setup.CountPort, BlockLengthCode >> 8);
  OutPort(DmaSingleMaskPort, Setup.UnmaskByte);
}

// The card never announced the block: put the machine back as the receiver
// found it (vector, line, timer, time of day) and say which line was waited on.
[[noreturn]] void NoInterruptFromCard(ReceiveState& State) {
  DisableInterrupts();
  WriteVector(CardVector(), SoundCard.SavedIrqVector);
  MaskCardLine();
  EnableInterrupts();
  CloseGraphics();
  if (State.LineClockRunning)
    StopLineClock(State);
  else
    RestoreTimer();
  dos::EndWithLines({"No interrupt from the sound card on IRQ " + std::to_string(Config.CardIrq)});
}

}  // namespace

void SelectDmaChannel() {
  for (const DmaChannelRow& Row : DmaChannelTable) {
    if (Row.Channel == Config.DmaChannel) {
      SoundCard.DmaChannelSetup = Row.Entry;
      return;
    }
  }
  dos::ConsoleClearScreen();
  dos::EndWithLines(
      {"Incorrect DMA channel in configuration file", "DMA channel must be 0, 1, or 3"});
}

// The card's line must be one of the master 8259's, and not the timer's (0) or
// the keyboard's (1): hooking those would stop the line clock or the keys.
void SelectIrqLine() {
  if (Config.CardIrq >= 2 && Config.CardIrq <= 7) return;
  dos::ConsoleClearScreen();
  dos::EndWithLines({"Incorrect IRQ in configuration file", "IRQ must be 2 to 7"});
}

void DeriveDspPorts(std::uint16_t Base) {
  SoundCard.DspWritePort = static_cast<std::uint16_t>(Base + 0x0C);
  SoundCard.DspReadStatusPort = static_cast<std::uint16_t>(Base + 0x0E);
}

// A DSP that does not answer within the time limit is not there, or sits at
// another base port (where nothing answers: the bus reads 0xFF).
void ResetDsp(std::uint16_t Base) {
  const auto ResetPort = static_cast<std::uint16_t>(Base + 0x06);
  const auto ReadDataPort = static_cast<std::uint16_t>(Base + 0x0A);
  const auto ReadStatusPort = static_cast<std::uint16_t>(Base + 0x0E);
  OutPort(ResetPort, 1);
  dos::Delay(1);  // the DSP needs its reset line held for about 3 us
  OutPort(ResetPort, 0);
  const std::uint64_t Started = MachineMicroseconds();
  for (;;) {
    if ((InPort(ReadStatusPort) & 0x80) != 0 && InPort(ReadDataPort) == DspReady) return;
    if (MachineMicroseconds() - Started > DspResetTimeLimit) {
      CloseGraphics();
      char Message[64];
      std::snprintf(Message, sizeof Message, "Sound card not found at base port $%X", Base);
      dos::EndWithLines({Message});
    }
    Idle();
  }
}

// The wait follows the write, so the next byte always finds the DSP ready.
void WriteDspByte(std::uint8_t Value) {
  OutPort(SoundCard.DspWritePort, Value);
  while ((InPort(SoundCard.DspWritePort) & 0x80) != 0) Idle();
}

void SpeakerOff() {
  WriteDspByte(DspSpeakerOff);
}

void StartCaptureBlock() {
  DisableInterrupts();
  SoundCard.CaptureDone = 0;
  SoundCard.SavedIrqVector = ReadVector(CardVector());
  WriteVector(CardVector(), HandlerAddress(CaptureInterruptHandler));
  UnmaskCardLine();
  EnableInterrupts();
  SoundCard.BlockStartTime = MachineMicroseconds();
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
  SoundCard.CaptureDone = 1;
  InPortWord(SoundCard.DspReadStatusPort);  // acknowledges the DSP; the value does not matter
  OutPort(PicCommandPort, EndOfInterrupt);
  WriteVector(CardVector(), SoundCard.SavedIrqVector);
  MaskCardLine();
  EnableInterrupts();
}

// The limit is looked at after the idle turn, so a block that ended while the
// machine was held up still gets its interrupt delivered first.
void WaitForCaptureDone(ReceiveState& State) {
  while (SoundCard.CaptureDone == 0) {
    Idle();
    if (SoundCard.CaptureDone == 0 &&
        MachineMicroseconds() - SoundCard.BlockStartTime > CaptureTimeLimit)
      NoInterruptFromCard(State);
  }
}
