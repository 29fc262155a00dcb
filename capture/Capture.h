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

// Start-up.
void SelectDmaChannel();
void SelectIrqLine();  // refuses lines the card cannot use
void DeriveDspPorts(std::uint16_t Base);
void ResetDsp(std::uint16_t Base);
void SpeakerOff();

// Per block.
void StartCaptureBlock();
void CaptureInterruptHandler();
void WaitForCaptureDone();

// Line clock.
inline constexpr std::uint16_t NudgeDivisor = 59876;
void SetTimerDivisor(std::uint16_t Divisor);
void RestoreTimer();
std::uint32_t ReadTickCount();
void WaitForTickChange(std::uint32_t Count);
void WaitLineTicks(ReceiveState& State);
void CorrectClock(std::uint32_t Start, std::uint32_t Stop);
void StartLineClock(ReceiveState& State);
void StopLineClock(ReceiveState& State);
void Resynchronise(ReceiveState& State);
void Nudge(ReceiveState& State);
