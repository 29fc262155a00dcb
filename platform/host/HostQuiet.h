// The host's libraries speak only through the program: ALSA's own lines on
// stderr are dropped, and SDL leaves the signals to the machine.
#pragma once

namespace host {

// Before any SDL or audio library is used.
void QuietHostLibraries();

}  // namespace host
