// What the sound card's input jack hears: unsigned 8-bit samples at the DSP's
// rate, silence at 128. A recording or the host's capture device stands behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/pc/Time.h"

namespace pc {

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Starts the tape (or opens the microphone) at the DSP's sample rate; sample
  // index 0 belongs to machine time `now`. Called when the card first records.
  virtual void Start(double sample_rate, Nanos now) = 0;
  // Copies samples [first, first + count) into out and returns how many of them,
  // from first on, are there yet (a capture device may lag behind machine
  // time). Samples before first are given up for good. Past the end of a
  // recording it delivers silence.
  virtual std::size_t Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) = 0;
  // The sample index at which a recording runs out, once it is known; never
  // for a capture device.
  virtual std::optional<std::uint64_t> End() const = 0;
  // Only recordings can run on the fast clock.
  virtual bool CanRunFast() const = 0;
  // Host work the machine gives a turn whenever it idles (draining the audio
  // thread's ring); none for a recording.
  virtual IdleHook* Hook() { return nullptr; }
};

}  // namespace pc
