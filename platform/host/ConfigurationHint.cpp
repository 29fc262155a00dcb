#include "platform/host/ConfigurationHint.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace host {

namespace {

constexpr std::string_view kDefaultName = "skyrx.cfg";
constexpr std::string_view kBroadcastName = "skyrx-broadcast.cfg";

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

// The example cmake --install puts in share/skyrx beside the bin/ the program
// runs from, wherever the tree was installed; for the program in the build
// tree, the one in the sources.
std::optional<std::filesystem::path> ExampleConfiguration() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  const fs::path installed =
      (program.parent_path() / SKYRX_EXAMPLE_FROM_PROGRAM / "skyrx.cfg").lexically_normal();
  if (fs::is_regular_file(installed, error)) return installed;
  if (fs::equivalent(program.parent_path(), SKYRX_BUILD_DIR, error))
    return fs::path(SKYRX_SOURCE_EXAMPLE);
  return std::nullopt;
}

void PrintHint() {
  const std::optional<std::filesystem::path> example = ExampleConfiguration();
  if (!example) return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", ConfigurationHint(example->string()).c_str());
}

}  // namespace

std::string ConfigurationHint(const std::string& examplePath) {
  // The broadcast configuration lies beside the receiver's own.
  const std::string broadcast =
      std::filesystem::path(examplePath).replace_filename(kBroadcastName).string();
  return "skyrx: commented example configurations are installed as " + examplePath +
         " (the receiver's own grey scale, white at the lower tone) and " + broadcast +
         " (black at the lower tone, as the stations send); for charts off the air copy the "
         "broadcast one here with: cp " +
         ShellWord(broadcast) + " " + std::string(kDefaultName);
}

void ArrangeConfigurationHint(int argc) {
  if (argc != 1 || DefaultConfigurationHere()) return;
  std::atexit(PrintHint);
}

}  // namespace host
