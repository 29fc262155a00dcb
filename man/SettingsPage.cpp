// Fills the settings into a manual page's scdoc source: the line
// @SKYRX_SETTINGS@ becomes the ENVIRONMENT entries of the machine's one table.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/host/SettingsText.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: settings_page IN.scd OUT.scd\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream page;
  page << in.rdbuf();
  std::string text = page.str();
  const std::string mark = "@SKYRX_SETTINGS@\n";
  if (const auto at = text.find(mark); at != std::string::npos)
    text.replace(at, mark.size(), host::SettingsManual());
  std::ofstream out(argv[2]);
  out << text;
  return in && out ? 0 : 1;
}
