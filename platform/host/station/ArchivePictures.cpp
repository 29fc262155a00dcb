/*
 * Turns a chart's pixel levels into PNG bytes in memory and measures its slant, passing the work
 * to grabpng and grabslant. The functions share no state and need no order of calls. The screen's
 * colours become the indexed picture's palette, but for the grey one they just decide which tone
 * is white.
 */
#include "platform/host/station/ArchivePictures.h"

#include <cmath>

#include "tools/grabpng/png_writer.h"
#include "tools/grabslant/slant.h"

namespace host {

namespace {

// The DAC's 6 bits of a colour to the PNG's 8.
std::uint8_t EightBits(std::uint8_t six) {
  // Scaling by 255/63 takes 63 to 255, where a shift by two would stop at 252; 32 gives 129.52,
  // rounded to 130.
  return static_cast<std::uint8_t>(std::lround(six * 255.0 / 63.0));
}

}  // namespace

bool EncodePng(std::span<const std::uint8_t> levels, const ScreenColours& colours,
               std::vector<std::uint8_t>& png, std::string& why) {
  grabpng::Palette palette{};
  for (std::size_t level = 0; level < palette.size(); ++level)
    palette[level] = {EightBits(colours[level].Red), EightBits(colours[level].Green),
                      EightBits(colours[level].Blue)};
  return grabpng::EncodeIndexedPng(levels, palette, png, why);
}

bool EncodeFullPng(const FullPicture& picture, const ScreenColours& colours,
                   std::vector<std::uint8_t>& png, std::string& why) {
  const auto brightness = [](const pc::DacColour& c) { return c.Red + c.Green + c.Blue; };
  // Equal sums count as not white; a white level 0 (189) over a black level 15 (0) does.
  const bool low_tone_white = brightness(colours[0]) > brightness(colours[15]);
  return grabpng::EncodeGreyPng(PositiveGrey(picture, low_tone_white), picture.Width, png, why);
}

SlantFinding MeasureSlant(std::span<const std::uint8_t> grab, std::span<const std::uint8_t> rows,
                          unsigned sweep_delay) {
  const int delay = static_cast<int>(sweep_delay);
  const grabslant::Slant slant =
      rows.empty() ? grabslant::MeasureSlant(grab, delay) : grabslant::MeasureRows(rows, delay);
  SlantFinding finding;
  finding.Found = slant.found;
  finding.Why = slant.why;
  finding.Ppm = slant.ppm;
  finding.PixelsPerRow = slant.pixels_per_row;
  finding.SweepDelay = slant.sweep_delay;
  finding.Rows = slant.rows;
  return finding;
}

}  // namespace host
