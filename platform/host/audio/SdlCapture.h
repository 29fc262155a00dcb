// The host's capture devices through SDL2: the system's default one, or one by
// the name SDL lists it under.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/host/audio/CaptureDevice.h"
#include "platform/pc/HostClock.h"

namespace host {

// The names of the capture devices, as SDL lists them; false and a reason
// when the host has no audio at all.
bool ListSdlCaptureDevices(std::vector<std::string>& names, std::string& reason);

// nullptr and SDL's reason when the device cannot be opened.
// An empty name is the system's default capture device.
// With monitor, the device mirrors the host's own output (see CaptureDevice).
std::unique_ptr<CaptureDevice> OpenSdlCaptureDevice(const std::string& name, pc::HostClock& clock,
                                                    std::string& reason, bool monitor = false);

}  // namespace host
