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
// The machine keeps it; it registers its own idle hook.
void InstallWindowDisplay(pc::Machine& machine, int scale, TitleReadout readout = {});
// The speaker through the host's audio output; without one, tones are skipped.
void InstallSpeaker(pc::Machine& machine);

}  // namespace host
