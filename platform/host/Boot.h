// Switching the machine on: reads SKYRX_*, builds the PC around the program.
#pragma once

namespace host {

// Ends the program with a one-line message and status 1 when a setting is bad
// or the sound source cannot be opened. The program's arguments name the
// configuration file whose fax band the card's input filter is made for.
void BootMachine(int argc, char** argv);

}  // namespace host
