// Audio sources behind the sound card: a recording read with libsndfile, or the
// system's capture device through SDL2; both resampled with libsoxr to the
// DSP's rate and turned into unsigned 8-bit samples with silence at 128.
#pragma once

#include <memory>
#include <string>

#include "platform/host/FaxBand.h"
#include "platform/host/Settings.h"
#include "platform/pc/SampleSource.h"

namespace host {

// A source that measures its input for the window's title.
class InputMeter {
 public:
  virtual ~InputMeter() = default;
  virtual std::string TitleReadout() const = 0;
};

// nullptr and a one-line message in error when the source cannot be opened.
// The band is the one the card's input filter is made for.
std::unique_ptr<pc::SampleSource> OpenAudioSource(const MachineSettings& settings,
                                                  std::string& error, const FaxBand& band = {});

}  // namespace host
