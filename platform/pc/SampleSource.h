// What the sound card's input jack hears: unsigned 8-bit samples at the DSP's
// rate, silence at 128. A recording or the host's capture device stands behind it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc/Time.h"

namespace pc {

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Starts the tape (or opens the microphone) at the DSP's sample rate; called
  // when the card first records.
  virtual void Start(unsigned sample_rate, Nanos now) = 0;
  // Copies the samples that belong to sample indices [first, first + count) of
  // the stream since Start into out; returns how many are there by `now`
  // (a capture device may lag behind machine time). Past the end of a
  // recording it delivers silence and reports the end through Ended().
  virtual std::size_t Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out,
                            Nanos now) = 0;
  // Sample index at which a recording ran out; false while it has not (or never will).
  virtual bool Ended(std::uint64_t& at_sample) const = 0;
  // Only recordings can run on the fast clock.
  virtual bool CanRunFast() const = 0;
};

}  // namespace pc
