// What grabslant must know of the receiver, kept in this one place. tools/ builds without the
// receiver's headers, so these are copies: tests/grabslant/ReceiverFactsTest.cpp pins each one to
// the receiver's own definition, and fails when the two part.
#pragma once

#include <cstddef>

namespace grabslant::receiver {

// The 8254's input clock (platform/pc/Pit8254.h kInputHertz).
inline constexpr double kTimerHz = 1193182.0;
// Timer ticks of the sweep delay in one received line (NormalTicksPerLine).
inline constexpr int kTicksPerLine = 10;
// The card records at 1000000 / (256 - time constant) samples a second (capture/Capture.h).
inline constexpr int kDspTimeConstant = 156;
inline constexpr double kCardRate = 1000000.0 / (256 - kDspTimeConstant);
// What the card captures of a line (common/CaptureBuffers.h BlockSamples).
inline constexpr int kBlockSamples = 4972;
// One pixel a step of this many samples along the block (the demodulator's SamplesPerPixel).
inline constexpr int kSamplesPerPixel = 8;
// Pixels of a received line: one for each whole step that fits in the block.
inline constexpr int kLinePixels = kBlockSamples / kSamplesPerPixel;

// A grab is the screen: 480 rows of 640 levels, top row first.
inline constexpr int kGrabWidth = 640;
inline constexpr int kGrabHeight = 480;
inline constexpr std::size_t kGrabBytes = std::size_t{kGrabWidth} * kGrabHeight;
// The sweep delay of the example configuration's first line (skyrx.cfg).
inline constexpr int kDefaultSweepDelay = 59659;

}  // namespace grabslant::receiver
