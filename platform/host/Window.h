// The window that shows the VGA, the keys typed into it, and the speaker.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/pc/Machine.h"

namespace host {

// What the window's title shows after the program's name, asked once a second.
using TitleReadout = std::function<std::string()>;

// The display of the machine: an SDL2 window that opens when graphics open.
// It is wired into the machine (display, idle hook); the caller keeps it as
// long as the machine runs.
[[nodiscard]] std::unique_ptr<pc::Display> InstallWindowDisplay(pc::Machine& machine, int scale,
                                                                TitleReadout readout = {});
// The speaker through the host's audio output; without one, tones are skipped.
[[nodiscard]] std::unique_ptr<pc::Speaker> InstallSpeaker(pc::Machine& machine);

}  // namespace host
