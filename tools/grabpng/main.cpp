// grabpng: turns a grab of the receiver into an indexed PNG with grabpcx's greys.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/grabpng/grab.h"
#include "tools/grabpng/names.h"
#include "tools/grabpng/png_writer.h"

namespace {

constexpr std::string_view kUsageLine = "Usage: grabpng GRAB [OUT]";

constexpr std::string_view kHelp = R"(Usage: grabpng GRAB [OUT]
Turns a grab of skyrx (grab<n>.raw: 480 rows of 640 grey levels) into an
indexed PNG picture with the 16 greys of grabpcx's PCX palette: level 0 is
white, level i the grey 255 - 16 i.

OUT defaults to GRAB up to the first dot of its last part, with .png
(grab7.raw gives grab7.png); an OUT whose last part has no dot gets .png.
An existing OUT is replaced, but never when it is GRAB itself.

  -h, --help   show this text
  --version    show the version
)";

int Fail(const std::string& message) {
  std::fprintf(stderr, "grabpng: %s\n", message.c_str());
  return 1;
}

int Print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      names.emplace_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      return Print(kHelp);
    } else if (arg == "--version") {
      return Print("grabpng " SKYRX_VERSION "\n");
    } else {
      return Fail("unknown option " + std::string(arg) + " (see grabpng --help)");
    }
  }
  if (names.empty() || names.size() > 2) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kUsageLine.size()), kUsageLine.data());
    return 1;
  }

  const std::string& input = names[0];
  const grabpng::GrabResult grab = grabpng::ReadGrab(input);
  if (!grab.error.empty()) return Fail(grab.error);
  const std::string output =
      names.size() == 2 ? grabpng::CompleteOutputName(names[1]) : grabpng::DefaultOutputName(input);
  if (grabpng::SameFile(input, output)) return Fail(output + " would overwrite the grab " + input);
  std::string error;
  if (!grabpng::WriteIndexedPng(output, grab.levels, error)) return Fail(error);
  std::printf("grabpng: wrote %s\n", output.c_str());
  return 0;
}
