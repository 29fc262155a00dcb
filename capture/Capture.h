// Sound-card capture by DMA with a completion interrupt, and the line clock on
// the system timer. Every port access of the receiver is in this room.
#pragma once

#include <cstdint>

#include "common/CaptureBuffers.h"
#include "common/ReceiveState.h"
#include "platform/pc/Pc.h"

struct DmaChannelEntry {
  std::uint16_t AddressPort;
  std::uint16_t CountPort;
  std::uint16_t PagePort;
  std::uint8_t MaskByte;
  std::uint8_t UnmaskByte;
  std::uint8_t ModeByte;
};

// The 8237 set-up of the channels the receiver can use, by channel number.
struct DmaChannelRow {
  std::uint8_t Channel;
  DmaChannelEntry Entry;
};
extern const DmaChannelRow DmaChannelTable[3];

// 1000000 / (256 - 156) = 10000 samples a second.
inline constexpr std::uint8_t DspTimeConstant = 156;

// The card as the receiver drives it: set up once at start-up, and the block
// in flight. CaptureDone is the one field the interrupt handler changes.
struct SoundCardRecord {
  DmaChannelEntry DmaChannelSetup;
  std::uint16_t DspWritePort;       // derived once from the base port
  std::uint16_t DspReadStatusPort;  // likewise
  FarPointer SavedIrqVector;        // the card's vector before the block in flight hooked it
  std::uint64_t BlockStartTime;     // machine microseconds at the block's start
  volatile std::uint16_t CaptureDone;
};
extern SoundCardRecord SoundCard;

// Time limits on a card that does not answer, in microseconds of machine time.
inline constexpr std::uint32_t DspResetTimeLimit = 100000;
inline constexpr std::uint32_t CaptureTimeLimit = 2000000;

// Start-up.
void SelectDmaChannel();
void SelectIrqLine();  // refuses lines the card cannot use
void DeriveDspPorts(std::uint16_t Base);
void ResetDsp(std::uint16_t Base);
void SpeakerOff();

// Per block.
void WriteDspByte(std::uint8_t Value);
void StartCaptureBlock();
void CaptureInterruptHandler();
// A block whose interrupt never comes ends the receiver, with the line clock
// stopped first when State says it runs.
void WaitForCaptureDone(ReceiveState& State);

// Line clock.
inline constexpr std::uint16_t NudgeDivisor = 59876;
inline constexpr double ClockCorrectionFactor = 1.1;
void SetTimerDivisor(std::uint16_t Divisor);
void RestoreTimer();
std::uint32_t ReadTickCount();
void WriteTickCount(std::uint32_t Count);
void WaitForTickChange(std::uint32_t Count);
std::int32_t TicksSince(std::uint32_t Mark);
void WaitLineTicks(ReceiveState& State);
void CorrectClock(std::uint32_t Start, std::uint32_t Stop);
void StartLineClock(ReceiveState& State);
void StopLineClock(ReceiveState& State);
void Resynchronise(ReceiveState& State);
void Nudge(ReceiveState& State);
