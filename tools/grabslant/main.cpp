// grabslant GRAB [SWEEP_DELAY]: how far a grab leans, and the sweep delay that straightens it.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tools/grabslant/slant.h"

namespace {

constexpr std::string_view kUsage =
    R"(Usage: grabslant GRAB [SWEEP_DELAY]
Measures how far the upright features of a grab written by skyrx lean, and works out the sweep
delay that makes the receiver's line as long as the sender's, so that the next chart comes out
upright.

  GRAB         a grab file (grab0.raw ...): 480 rows of 640 grey levels
  SWEEP_DELAY  the sweep delay the grab was received with, 1..65535 (default 59659, the
               first line of skyrx.cfg; skyrx prints it when it exits)
  -h, --help   show this text
  --version    show the version

It prints the slant in pixels per row (positive: leaning to the right going down), the line
period of the sender against the receiver's in parts per million, and last the line
"sweep delay: N" with the value to put into the first line of skyrx.cfg. A chart needs upright
features (a border, a grid, text, blocks) for the measurement. Rows that repeat the row above
them, as the receiver paints over a silent input, are left out. Where the measurement cannot
be sure to one unit of the sweep delay (nothing upright, two leans that fit almost as well,
parts of the chart that disagree, a slant steeper than 2 pixels a row), it refuses and says
what it saw.
)";

// Returns the exit status, so main can report and leave in one statement; stderr keeps the message
// out of the results on stdout.
int Fail(const std::string& message) {
  std::fprintf(stderr, "grabslant: %s\n", message.c_str());
  return 1;
}

// Judges the length by the bytes that arrive, not by a size asked for beforehand. The bytes are a
// whole grab only when this returns true.
bool ReadGrab(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // One byte more than a grab is enough to tell that a file is too long.
  bytes.resize(grabslant::kGrabBytes + 1);
  // Even a proper grab ends this read early, which sets the fail and end bits; only the bad bit
  // means the reading itself broke.
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (file.bad()) {
    error = "cannot read " + path;
    return false;
  }
  // Cut to what was read: a file of 1000 bytes leaves 1000, any longer than a grab leaves 307201,
  // and both are refused below.
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  if (bytes.size() != grabslant::kGrabBytes) {
    error = path + " is not a grab: a grab holds exactly 307200 bytes";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // Options count only as the first argument, and whatever follows them is ignored.
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return 0;
  }
  if (!args.empty() && args[0] == "--version") {
    std::printf("grabslant %s\n", SKYRX_VERSION);
    return 0;
  }
  // A lone "-" passes as a file name, while anything longer that starts with a dash is refused as
  // an unknown option.
  if (args.empty() || args.size() > 2 || (args[0].size() > 1 && args[0][0] == '-'))
    return Fail("usage: grabslant GRAB [SWEEP_DELAY] (see grabslant --help)");

  int sweep_delay = grabslant::kDefaultSweepDelay;
  if (args.size() == 2) {
    const std::string_view text = args[1];
    // from_chars stops at the first character that is no digit, so the test of end is what refuses
    // "59659x". A number too big for an int shows in ec.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), sweep_delay);
    if (ec != std::errc() || end != text.data() + text.size() || sweep_delay < 1 ||
        sweep_delay > 65535)
      return Fail("the sweep delay must be a whole number in 1..65535, not \"" + std::string(text) +
                  "\"");
  }

  std::vector<std::uint8_t> grab;
  std::string error;
  if (!ReadGrab(std::string(args[0]), grab, error)) return Fail(error);
  const grabslant::Slant slant = grabslant::MeasureSlant(grab, sweep_delay);
  // A refusal's reason does not name the grab, so the path is added here; ReadGrab's messages
  // already hold it.
  if (!slant.found) return Fail(std::string(args[0]) + ": " + slant.why);
  std::printf("slant: %+.4f pixels per row\n", slant.pixels_per_row);
  // A lean of +0.1 at 59659 adds 0.4 samples to a line of about 5000, which prints as +80.0 ppm
  // and gives a sweep delay of 59664.
  std::printf("line period: %+.1f ppm, the sender's against the receiver's at %d\n", slant.ppm,
              sweep_delay);
  if (slant.silent_rows > 0)
    std::printf(
        "left out: %d rows that repeat the row above, as rows painted over a silent "
        "input do\n",
        slant.silent_rows);
  // Stays the last line printed, as the help text promises.
  std::printf("sweep delay: %ld\n", slant.sweep_delay);
  return 0;
}
