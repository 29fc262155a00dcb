// Switching the machine on: reads SKYRX_*, builds the PC around the program.
#pragma once

#include <functional>
#include <memory>

#include "platform/host/audio/CaptureDevice.h"
#include "platform/pc/HostClock.h"

namespace host {

// Answers --help and --version before anything is opened. Ends the program
// with a one-line message and status 1 when a setting is bad or the sound
// source cannot be opened.
void BootMachine(int argc, char** argv);

// What a test puts in place of the host: its own clock, and a capture device
// for SKYRX_AUDIO=default. Used by the next BootMachine().
struct HostParts {
  pc::HostClock* Clock = nullptr;
  std::function<std::unique_ptr<CaptureDevice>()> CaptureDeviceMaker;
};
void UseHostParts(HostParts parts);

}  // namespace host
