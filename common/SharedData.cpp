// The program-wide data that several rooms of the receiver read and write.
#include "common/CaptureBuffers.h"
#include "common/ReceiverConfig.h"

ReceiverConfig Config;
std::uint16_t HalfCyclesPerPixel = StandardHalfCyclesPerPixel;

FarPointer CaptureBuffer[2];
FarPointer FillBuffer;
FarPointer DemodBuffer;
