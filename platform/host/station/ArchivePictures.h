// The archive's pictures and measures, through the tools that ship beside the
// receiver: grabpng's PNG writer and grabslant's slant. Every call of either
// is here.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/host/station/ArchiveFolder.h"
#include "platform/host/station/ChartRecord.h"
#include "platform/pc/Vga.h"

namespace host {

// The colour each of the 16 levels showed on the screen.
using ScreenColours = std::array<pc::DacColour, 16>;

// Writes rows of 640 levels as an indexed PNG whose palette is the screen's colours.
ArchiveFolder::Writer IndexedPng(std::span<const std::uint8_t> levels, int height,
                                 const ScreenColours& colours);

// The slant of a grab's upright features at the sweep delay it was received with.
SlantFinding MeasureSlant(std::span<const std::uint8_t> grab, unsigned sweep_delay);

}  // namespace host
