/*
 * Copies the shown colours into the encoder's palette, hands it the levels unchanged as indices
 * and returns the encoded bytes as a string; when encoding fails, its error text is dropped.
 */
#include "platform/host/web/ScreenPng.h"

#include <vector>

#include "tools/grabpng/png_writer.h"

namespace host {

std::optional<std::string> ScreenPng(const ScreenSnapshot::Levels& levels,
                                     const ShownPalette& palette) {
  grabpng::Palette colours{};
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = {palette[i].Red, palette[i].Green, palette[i].Blue};
  std::vector<std::uint8_t> png;
  std::string error;
  if (!grabpng::EncodeIndexedPng(levels, colours, png, error)) return std::nullopt;
  return std::string(png.begin(), png.end());
}

}  // namespace host
