// What the grab readers' fuzz targets share: a folder of their own for the
// grab file, and the grab an input stands for.
#pragma once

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

namespace fuzz_grab {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

// A new folder under the temporary directory, removed when the fuzzer ends.
inline std::filesystem::path MakeFolder(const std::string& name) {
  static std::filesystem::path folder;
  folder = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return folder;
}

// An even first byte asks for a grab of grab_size bytes, the rest of the input
// repeated to fill it; an odd one for the rest of the input as it is.
inline std::vector<std::uint8_t> GrabOf(const std::uint8_t* data, std::size_t size,
                                        std::size_t grab_size) {
  std::vector<std::uint8_t> grab;
  if (size == 0) return grab;
  if ((data[0] & 1) == 0) {
    grab.assign(grab_size, 0);
    for (std::size_t at = 0; size > 1 && at < grab.size(); at += size - 1)
      std::memcpy(&grab[at], data + 1, std::min(size - 1, grab.size() - at));
  } else {
    grab.assign(data + 1, data + size);
  }
  return grab;
}

inline void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  Require(file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  std::fclose(file);
}

}  // namespace fuzz_grab
