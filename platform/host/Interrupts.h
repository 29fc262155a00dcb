// Ctrl+C, SIGTERM and SIGHUP (a closed terminal) act as Esc: the receiver ends
// as it does from the keyboard, putting the timer back and printing its
// closing lines. A second one within 2 s ends the program at once, with
// status 130. One the program was started with ignored (nohup) stays ignored.
#pragma once

#include <memory>

#include "platform/pc/Machine.h"

namespace host {

// Catches the signals and wires the Esc typist into the machine's idle turn;
// the caller keeps it as long as the machine runs.
[[nodiscard]] std::unique_ptr<pc::IdleHook> InstallInterruptKeys(pc::Machine& machine);

}  // namespace host
