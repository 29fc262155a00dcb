// Switching the machine on: reads SKYRX_*, builds the PC around the program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/host/audio/CaptureDevice.h"
#include "platform/host/card/FaxBand.h"
#include "platform/pc/HostClock.h"

namespace host {

// What the machine must know of the receiver's configuration, read from the
// receiver's own record once the receiver has read its file: the machine
// never reads the file itself, so the two cannot disagree on it.
struct ReceiverFacts {
  std::function<FaxBand()> Band;              // the tone bounds, when the card first records
  std::function<std::uint16_t()> SweepDelay;  // the line clock's divisor now
};

// Answers --help and --version before anything is opened. Ends the program
// with a one-line message and status 1 when a setting is bad; a sound source
// that cannot be opened ends it the same way when the card first records.
void BootMachine(int argc, char** argv, ReceiverFacts receiver = {});

// What a test puts in place of the host: its own clock, and a capture device
// for SKYRX_AUDIO=default. Used by the next BootMachine().
struct HostParts {
  pc::HostClock* Clock = nullptr;
  std::function<std::unique_ptr<CaptureDevice>()> CaptureDeviceMaker;
};
void UseHostParts(HostParts parts);

}  // namespace host
