// Sound-card capture by DMA with a completion interrupt, and the line clock on
// the system timer. Every port access of the receiver is in this room.
#pragma once

#include <cstdint>

#include "platform/pc/Pc.h"
#include "receiver/ReceiveState.h"

inline constexpr std::uint16_t BlockSamples = 4972;  // samples per captured line
inline constexpr std::uint16_t CaptureBufferSize = 10000;

// The two capture buffers and their roles.
extern FarPointer CaptureBuffer[2];
extern FarPointer FillBuffer;   // being recorded
extern FarPointer DemodBuffer;  // being demodulated
extern volatile std::uint16_t CaptureDone;

struct DmaChannelEntry {
  std::uint16_t AddressPort;
  std::uint16_t CountPort;
  std::uint16_t PagePort;
  std::uint8_t MaskByte;
  std::uint8_t UnmaskByte;
  std::uint8_t ModeByte;
};
extern DmaChannelEntry DmaChannelSetup;

// The 8237 set-up of the channels the receiver can use, by channel number.
struct DmaChannelRow {
  std::uint8_t Channel;
  DmaChannelEntry Entry;
};
extern const DmaChannelRow DmaChannelTable[3];

// The DSP's ports and the sampling rate, derived once from the base port.
extern std::uint16_t DspWritePort;
extern std::uint16_t DspReadStatusPort;
extern std::uint8_t DspTimeConstant;
extern FarPointer SavedIrqVector;  // the card's vector before the block in flight hooked it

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
void WaitForCaptureDone();

// Line clock.
inline constexpr std::uint16_t NudgeDivisor = 59876;
inline constexpr double ClockCorrectionFactor = 1.1;
// The divisor last given to the timer; 0 is the standard rate.
extern std::uint16_t TimerDivisorInForce;
// The record whose ClockStartTicks the line clock runs from (set by StartLineClock).
extern ReceiveState* LineClockState;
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
