// A PNG read back with libpng for the tests: its size, its palette and each pixel's index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/grabpng/png_writer.h"

namespace testing_support {

struct DecodedPng {
  bool ok = false;
  int width = 0, height = 0, bit_depth = 0, colour_type = 0;
  std::vector<grabpng::Colour> palette;
  std::vector<std::uint8_t> indices;  // one a pixel, row by row
};

DecodedPng DecodePng(const std::vector<std::uint8_t>& bytes);
DecodedPng DecodePngFile(const std::string& path);

}  // namespace testing_support
