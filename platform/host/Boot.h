// Switching the machine on: reads SKYRX_*, builds the PC around the program.
#pragma once

namespace host {

// Answers --help and --version before anything is opened. Ends the program
// with a one-line message and status 1 when a setting is bad or the sound
// source cannot be opened.
void BootMachine(int argc, char** argv);

}  // namespace host
