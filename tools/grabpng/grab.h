// A grab file of the receiver: 480 rows of 640 bytes, each a grey level 0..15,
// top row first, no header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace grabpng {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;
inline constexpr std::size_t kGrabBytes = std::size_t{kWidth} * kHeight;
inline constexpr int kLevels = 16;

struct GrabResult {
  std::vector<std::uint8_t> levels;  // kGrabBytes when error is empty
  std::string error;                 // one line, naming the file
};

// Reads the whole grab; refuses anything that is not one.
GrabResult ReadGrab(const std::string& path);

}  // namespace grabpng
