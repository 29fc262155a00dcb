// A picture held as grey levels, and the reader of binary PGM files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace faxgen {

struct LevelPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> levels;  // row by row, top row first, each 0..15

  LevelPicture() = default;
  LevelPicture(int w, int h, std::uint8_t fill = 0)
      : width(w), height(h), levels(static_cast<std::size_t>(w) * h, fill) {}
  std::uint8_t At(int x, int y) const { return levels[static_cast<std::size_t>(y) * width + x]; }
  void Set(int x, int y, int level) {
    if (x >= 0 && y >= 0 && x < width && y < height)
      levels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(level);
  }
};

struct PgmResult {
  LevelPicture picture;
  std::string error;  // empty when the file was read
};

// Largest picture taken, so that a damaged header cannot ask for gigabytes.
inline constexpr int kMaxPictureSide = 16384;

// Reads a binary PGM (P5, maxval 1..255) and turns its samples into grey levels.
PgmResult ReadPgm(std::span<const std::uint8_t> bytes);

}  // namespace faxgen
