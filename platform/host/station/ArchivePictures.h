// The archive's pictures and measures, through the tools that ship beside the
// receiver: grabpng's PNG writer and grabslant's slant. Every call of either
// is here.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/host/fullchart/FullChart.h"
#include "platform/host/station/ArchiveFolder.h"
#include "platform/host/station/ChartRecord.h"
#include "platform/pc/Vga.h"

namespace host {

// The colour each of the 16 levels showed on the screen.
using ScreenColours = std::array<pc::DacColour, 16>;

// Rows of 640 levels as an indexed PNG whose palette is the screen's colours;
// false with a one-line reason when it cannot be made.
bool EncodePng(std::span<const std::uint8_t> levels, const ScreenColours& colours,
               std::vector<std::uint8_t>& png, std::string& why);

// The full chart as an 8-bit grey PNG, positive: the low tone white when the
// screen showed level 0 lighter than level 15.
bool EncodeFullPng(const FullPicture& picture, const ScreenColours& colours,
                   std::vector<std::uint8_t>& png, std::string& why);

// The slant of the chart's upright features at the sweep delay it was
// received with: every row painted, or the grab's where none were kept.
SlantFinding MeasureSlant(std::span<const std::uint8_t> grab, std::span<const std::uint8_t> rows,
                          unsigned sweep_delay);

}  // namespace host
