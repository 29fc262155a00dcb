// The two capture buffers: the card records into the one FillBuffer names
// while the loop demodulates the one DemodBuffer names.
#pragma once

#include <cstdint>

#include "platform/pc/Pc.h"

inline constexpr std::uint16_t BlockSamples = 4972;  // samples per captured line
inline constexpr std::uint16_t CaptureBufferSize = 10000;

extern FarPointer CaptureBuffer[2];
extern FarPointer FillBuffer;   // being recorded
extern FarPointer DemodBuffer;  // being demodulated
