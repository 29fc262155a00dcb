// Any bytes as a grab file for grabpng's reader: it hands back exactly the
// file's 307200 levels when the file is a grab, and otherwise one line that
// names the file; a grab of the right size is refused only for a byte above 15.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzGrabInput.h"
#include "tools/grabpng/grab.h"

namespace {

using fuzz_grab::Require;

std::string GrabPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GrabPath = (fuzz_grab::MakeFolder("fuzz-grabpng") / "in.raw").string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::vector<std::uint8_t> grab = fuzz_grab::GrabOf(data, size, grabpng::kGrabBytes);
  fuzz_grab::WriteFile(GrabPath, grab);

  const grabpng::GrabResult result = grabpng::ReadGrab(GrabPath);
  const bool is_grab = grab.size() == grabpng::kGrabBytes &&
                       std::all_of(grab.begin(), grab.end(),
                                   [](std::uint8_t level) { return level < grabpng::kLevels; });
  if (is_grab) {
    Require(result.error.empty() && result.levels == grab);
  } else {
    Require(!result.error.empty() && result.error.find('\n') == std::string::npos);
    Require(result.error.find(GrabPath) != std::string::npos);
  }
  return 0;
}
