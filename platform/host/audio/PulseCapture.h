// The host's capture devices through a PulseAudio server (PipeWire's speaks the
// same protocol), read on libpulse's own thread in deliveries of 50 ms: a
// tenth of the wake-ups SDL's capture costs, and each delivery ends at the
// frame the server last took, which is what the device clock wants to see.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/host/audio/CaptureDevice.h"
#include "platform/pc/HostClock.h"

namespace host {

// The server's sources, monitors of its outputs among them; false when no
// server answers.
bool ListPulseCaptureDevices(std::vector<ListedDevice>& devices);

// nullptr when no server answers (no_server is then true), or with the reason
// when it has no such device. An empty name is the server's default source.
// A source is named by its description, as the list shows it, or by the
// server's own name for it.
// Whether the server's source of that name (its description or the server's
// own name; empty: its default source) mirrors one of its outputs, as a sink's
// monitor does; false when no server answers or it has no such source. SDL's
// capture on a server asks, since SDL does not say.
bool PulseSourceMirrorsOutput(const std::string& name);

std::unique_ptr<CaptureDevice> OpenPulseCaptureDevice(const std::string& name, pc::HostClock& clock,
                                                      std::string& reason, bool& no_server);

}  // namespace host
