// An indexed PNG of grey levels: bit depth 4, each pixel's index its level 0..15, and a palette
// of 16 colours: by default the greys that grabpcx's PCX palette gives the levels (level i is
// grey 255 - 16 i), or any other shades, such as those a configuration shows on the screen.
// 640 pixels wide and as tall as the picture: a grab of 480 rows, or a whole chart.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/grabpng/grab.h"

namespace grabpng {

struct Colour {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Colour&) const = default;
};
using Palette = std::array<Colour, kLevels>;

constexpr std::uint8_t GreyOfLevel(int level) {
  return static_cast<std::uint8_t>(255 - 16 * level);
}

// grabpcx's greys.
constexpr Palette GreyPalette() {
  Palette palette{};
  for (int level = 0; level < kLevels; ++level) {
    const std::uint8_t grey = GreyOfLevel(level);
    palette[level] = {grey, grey, grey};
  }
  return palette;
}

// The picture: rows of kWidth levels 0..15, top row first, at least one row.
//
// EncodeIndexedPng puts the whole PNG in `png` (replacing what it held), for a caller that
// serves or stores it itself.
bool EncodeIndexedPng(std::span<const std::uint8_t> levels, const Palette& palette,
                      std::vector<std::uint8_t>& png, std::string& error);

// An 8-bit grey PNG of rows of `width` bytes, 0 black to 255 white, at least one row.
bool EncodeGreyPng(std::span<const std::uint8_t> grey, int width, std::vector<std::uint8_t>& png,
                   std::string& error);

// WriteIndexedPng writes it to `path` without ever leaving a partial file there: the picture
// goes to a new file beside it, which then replaces `path` whole (a link is followed, and the
// file it names replaced; a path that is no regular file, such as a device, is written
// directly). On failure `error` is one line naming `path` and the reason (a full disk, a folder
// that cannot be written), `path` is as it was, and the new file is gone.
bool WriteIndexedPng(const std::string& path, std::span<const std::uint8_t> levels,
                     const Palette& palette, std::string& error);

}  // namespace grabpng
