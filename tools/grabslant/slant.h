// The slant of a grab: upright features of the sent chart lean when the sender's line period
// and the receiver's differ, by the same few pixels every row. The shear that makes the
// grab's columns sharpest undoes it, and tells how far the receiver's sweep delay is off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace grabslant {

inline constexpr int kGrabWidth = 640;
inline constexpr int kGrabHeight = 480;
inline constexpr std::size_t kGrabBytes = std::size_t{kGrabWidth} * kGrabHeight;
inline constexpr int kLinePixels = 621;     // a received line; the rest of a row stays dark
inline constexpr int kSamplesPerPixel = 8;  // at the card's 10000 samples a second
inline constexpr int kBlockSamples = 4972;  // what the card captures of a line
inline constexpr int kDefaultSweepDelay = 59659;
// The steepest slant looked for: about 1600 ppm, some 95 units of the sweep delay.
inline constexpr double kMaxSlant = 2.0;

// Rows that hold the picture: the top row is never drawn, the bottom ones carry the hint line
// and the date bar of the grab.
inline constexpr int kFirstRow = 2;
inline constexpr int kLastRow = 464;

// The receiver's line at this sweep delay, in pixels: ten timer ticks of delay / 1193182 s, but
// never shorter than the block the card captures. The shown pixels and the gap after them
// make a circle: what leaves the right edge comes back at the left.
double LineCircumference(int sweep_delay);

struct Slant {
  bool found = false;
  std::string why;              // when not found, one line
  double pixels_per_row = 0.0;  // positive: features lean right going down
  double ppm = 0.0;             // sent line period over the receiver's, minus 1, in 1e-6
  long sweep_delay = 0;         // the delay that makes the receiver's line the sender's
};

// grab: 480 rows of 640 grey levels, top row first.
Slant MeasureSlant(std::span<const std::uint8_t> grab, int sweep_delay);

}  // namespace grabslant
