#include "platform/host/ConfigurationHint.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace host {

namespace {

constexpr std::string_view kDefaultName = "skyrx.cfg";

bool SameNameInAnyCase(std::string_view name) {
  if (name.size() != kDefaultName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != kDefaultName[i]) return false;
  }
  return true;
}

// The receiver looks for the default name without regard to case, so any
// entry of that name here means it has something to open.
bool DefaultConfigurationHere() {
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(std::string(kDefaultName), error)))
    return true;
  for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
    if (SameNameInAnyCase(entry.path().filename().string())) return true;
  }
  // A folder that cannot be listed cannot be searched by the receiver either.
  return false;
}

// Quoted only when a shell would read the path as anything but itself.
std::string ShellWord(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789/._+-") == std::string::npos;
  if (plain) return text;
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

void PrintHint() {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", ConfigurationHint(SKYRX_EXAMPLE_CONFIGURATION).c_str());
}

}  // namespace

std::string ConfigurationHint(const std::string& examplePath) {
  return "skyrx: a commented example configuration is installed as " + examplePath +
         "; copy it here with: cp " + ShellWord(examplePath) + " .";
}

void ArrangeConfigurationHint(int argc) {
  if (argc != 1 || DefaultConfigurationHere()) return;
  std::atexit(PrintHint);
}

}  // namespace host
