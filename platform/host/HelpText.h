// skyrx --help and --version: answered by the machine before it is switched on,
// so asking for help opens no device, no window and no configuration.
#pragma once

namespace host {

// Prints the help or the version and ends the program with status 0 when the
// one parameter is -h, --help or --version; returns otherwise.
void AnswerHelpAndVersion(int argc, char** argv);

}  // namespace host
