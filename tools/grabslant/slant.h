// The slant of a grab: upright features of the sent chart lean when the sender's line period
// and the receiver's differ, by the same few pixels every row. The shear that makes the rows'
// columns sharpest undoes it, and tells how far the receiver's sweep delay is off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tools/grabslant/receiver_facts.h"

namespace grabslant {

using receiver::kDefaultSweepDelay;
using receiver::kGrabBytes;
using receiver::kGrabHeight;
using receiver::kGrabWidth;
using receiver::kLinePixels;

// The steepest slant looked for: about 1600 ppm, some 95 units of the sweep delay. A lean found
// at either end of the search may be steeper still, and is refused.
inline constexpr double kMaxSlant = 2.0;

// Rows of a grab that hold the picture: the top row is never drawn, the bottom ones carry the
// hint line and the date bar.
inline constexpr int kFirstRow = 2;
inline constexpr int kLastRow = 464;

// The receiver's line at this sweep delay, in pixels: ten timer ticks of delay / 1193182 s, but
// never shorter than the block the card captures. The shown pixels and the gap after them
// make a circle: what leaves the right edge comes back at the left.
double LineCircumference(int sweep_delay);

struct Slant {
  bool found = false;
  std::string why;              // when not found: one line, with what was seen
  double pixels_per_row = 0.0;  // positive: features lean right going down; when not found,
                                // the sharpest lean seen, if the search got that far
  double ppm = 0.0;             // sent line period over the receiver's, minus 1, in 1e-6
  long sweep_delay = 0;         // the delay that makes the receiver's line the sender's
  int rows = 0;                 // rows that held a picture and were measured
  int silent_rows = 0;          // rows left out for repeating the row above exactly, as rows
                                // painted over a silent input do, and the rows either side
};

// A grab: 480 rows of 640 levels, top row first; rows kFirstRow..kLastRow are measured.
Slant MeasureSlant(std::span<const std::uint8_t> grab, int sweep_delay);

// Rows of kGrabWidth levels in the order the receiver painted them (a whole chart, however
// tall), every one measured; the levels of a row are those of the screen row.
Slant MeasureRows(std::span<const std::uint8_t> rows, int sweep_delay);

}  // namespace grabslant
