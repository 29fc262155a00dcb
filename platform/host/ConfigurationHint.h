// When skyrx starts with no configuration to read, the receiver says so in its
// own words; the machine adds where the installed example is and how to copy it.
#pragma once

#include <string>

namespace host {

// Arranges for the hint to follow the program's last words, on stderr, when no
// parameter is given and no file here is named skyrx.cfg in any case.
void ArrangeConfigurationHint(int argc);

// The one line of the hint for the example installed at examplePath.
std::string ConfigurationHint(const std::string& examplePath);

}  // namespace host
