// grabpng: turns a grab of the receiver into an indexed PNG with grabpcx's greys, or with the
// shades a configuration shows the levels in.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/grabpng/grab.h"
#include "tools/grabpng/names.h"
#include "tools/grabpng/png_writer.h"
#include "tools/grabpng/shades.h"

namespace {

constexpr std::string_view kUsageLine = "Usage: grabpng GRAB [OUT]";

constexpr std::string_view kHelp = R"(Usage: grabpng [--shades CONFIG] GRAB [OUT]
Turns a grab of skyrx (grab<n>.raw: 480 rows of 640 grey levels) into an
indexed PNG picture with the 16 greys of grabpcx's PCX palette: level 0 is
white, level i the grey 255 - 16 i.

OUT defaults to GRAB up to the first dot of its last part, with .png
(grab7.raw gives grab7.png); an OUT whose last part has no dot gets .png.
An existing OUT is replaced whole, but never when it is GRAB itself; a
picture that cannot be written leaves no part of itself behind.

  --shades CONFIG  colour the levels by the shades of a configuration file of
                   skyrx, as its window shows them: the 16 colour entries
                   after the six settings, read as skyrx reads them (with
                   skyrx-broadcast.cfg, level 0 is black)
  -h, --help       show this text
  --version        show the version
)";

// Returns the exit status, so that main can report and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "grabpng: %s\n", message.c_str());
  return 1;
}

int Print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

// Arguments are sorted into names and options first, and no file is touched until that is done.
// The palette is settled next, then the grab is read and the output name chosen; writing comes
// last, so any earlier failure leaves an existing output as it was. The exit status is 0 on
// success, help and version, otherwise 1.
int main(int argc, char** argv) {
  std::vector<std::string> names;
  std::string shades;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" is too short for an option and counts as a name. After "--" everything does,
    // which allows names that begin with a dash.
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      names.emplace_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--shades" || arg.starts_with("--shades=")) {
      if (arg == "--shades" && i + 1 == argc) return Fail("--shades needs a configuration file");
      // The separate form consumes the next argument, whatever it looks like; the joined form
      // drops the 9 characters of "--shades=". If the option is repeated, the last one holds.
      shades = arg == "--shades" ? argv[++i] : arg.substr(9);
      // An empty name has to be refused here, since further down an empty shades means that the
      // option was not given.
      if (shades.empty()) return Fail("--shades needs a configuration file");
    } else if (arg == "-h" || arg == "--help") {
      return Print(kHelp);
    } else if (arg == "--version") {
      return Print("grabpng " SKYRX_VERSION "\n");
    } else {
      return Fail("unknown option " + std::string(arg) + " (see grabpng --help)");
    }
  }
  if (names.empty() || names.size() > 2) {
    // A string_view carries its length and need not end in a null byte, hence the explicit
    // precision.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kUsageLine.size()), kUsageLine.data());
    return 1;
  }

  // The greys stand unless a configuration was named.
  grabpng::Palette palette = grabpng::GreyPalette();
  std::string error;
  if (!shades.empty() && !grabpng::ReadShades(shades, palette, error)) return Fail(error);
  const std::string& input = names[0];
  const grabpng::GrabResult grab = grabpng::ReadGrab(input);
  if (!grab.error.empty()) return Fail(grab.error);
  const std::string output =
      names.size() == 2 ? grabpng::CompleteOutputName(names[1]) : grabpng::DefaultOutputName(input);
  // Must come before the write, which would replace the grab; the two names may differ in
  // spelling, so SameFile is asked instead of comparing strings.
  if (grabpng::SameFile(input, output)) return Fail(output + " would overwrite the grab " + input);
  if (!grabpng::WriteIndexedPng(output, grab.levels, palette, error)) return Fail(error);
  std::printf("grabpng: wrote %s\n", output.c_str());
  return 0;
}
