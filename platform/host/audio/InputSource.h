// A source behind the card's input jack: the samples, and the card's readout of them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/host/card/InputStage.h"
#include "platform/pc/SampleSource.h"

namespace host {

// One copy of the chart an SDR hears on one frequency, as the record and the
// page show it.
struct HeardCopy {
  std::int64_t FrequencyHz = 0;  // as listed
  double LevelDbfs = -200;       // the last second
  double MeanLevelDbfs = -200;   // since the copy was first heard
  bool TonesKnown = false;       // the tones span a picture's scale
  double OffsetHz = 0;           // how far off tune its tones sit
  double StrongestShare = 0;     // of the time, the strongest of the copies
};

// What a source tells of itself, for the station's records and its page.
struct InputReport {
  bool Heard = false;         // the card has heard samples; the readouts hold
  InputReadout Recent;        // the last second
  InputReadout Whole;         // the whole run
  bool Live = false;          // a capture device or a stream that arrives as it is made
  double RateErrorPpm = 0;    // live: the input's rate against what it says it is
  double SilenceSeconds = 0;  // live: silence that stood in for audio that did not come
  // An SDR: the copies of the chart it hears, which the card hears combined.
  std::vector<HeardCopy> Copies;
};

class InputSource : public pc::SampleSource, public InputMeter {
 public:
  virtual InputReport Report() const = 0;
};

}  // namespace host
