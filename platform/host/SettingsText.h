// The machine's settings as --help and the manual page show them, both made
// from the one table the settings are read by.
#pragma once

#include <string>

namespace host {

// For --help: each setting, its meaning wrapped to the terminal's usual width
// and its default in brackets.
std::string SettingsHelp();

// For the manual page's ENVIRONMENT section, in scdoc.
std::string SettingsManual();

}  // namespace host
