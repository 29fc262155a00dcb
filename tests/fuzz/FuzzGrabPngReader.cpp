// Any bytes as a grab file for grabpng's reader: it hands back exactly the
// file's 307200 levels when the file is a grab, and otherwise one line that
// names the file; a grab of the right size is refused only for a byte above 15.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/grabpng/grab.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path Folder;  // where the grab is written
std::string GrabPath;

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Folder = fs::temp_directory_path() / ("fuzz-grabpng-" + std::to_string(getpid()));
  fs::create_directories(Folder);
  GrabPath = (Folder / "in.raw").string();
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // An even first byte asks for a grab of the right size, the rest of the
  // input repeated to fill it; an odd one for the rest of the input as it is.
  Bytes grab;
  if ((data[0] & 1) == 0) {
    grab.assign(grabpng::kGrabBytes, 0);
    for (std::size_t at = 0; size > 1 && at < grab.size(); at += size - 1)
      std::memcpy(&grab[at], data + 1, std::min(size - 1, grab.size() - at));
  } else {
    grab.assign(data + 1, data + size);
  }
  std::FILE* file = std::fopen(GrabPath.c_str(), "wb");
  Require(file && std::fwrite(grab.data(), 1, grab.size(), file) == grab.size());
  std::fclose(file);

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
