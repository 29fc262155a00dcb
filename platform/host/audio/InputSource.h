// A source behind the card's input jack: the samples, and the card's readout of them.
#pragma once

#include <optional>

#include "platform/host/card/InputStage.h"
#include "platform/pc/SampleSource.h"

namespace host {

// What a source tells of itself, for the station's records and its page.
struct InputReport {
  bool Heard = false;         // the card has heard samples; the readouts hold
  InputReadout Recent;        // the last second
  InputReadout Whole;         // the whole run
  bool Live = false;          // a capture device or a stream that arrives as it is made
  double RateErrorPpm = 0;    // live: the input's rate against what it says it is
  double SilenceSeconds = 0;  // live: silence that stood in for audio that did not come
};

class InputSource : public pc::SampleSource, public InputMeter {
 public:
  virtual InputReport Report() const = 0;
};

}  // namespace host
