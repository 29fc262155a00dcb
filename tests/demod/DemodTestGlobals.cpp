// The settings and the capture buffer name that the demodulator reads. The
// receiver and capture rooms own them in the program; the tests link neither.
#include "capture/Capture.h"
#include "receiver/Configuration.h"

ReceiverConfig Config;
std::uint16_t HalfCyclesPerPixel = 2;
FarPointer DemodBuffer;
