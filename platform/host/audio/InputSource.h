// A source behind the card's input jack: the samples, and the card's readout of them.
#pragma once

#include "platform/host/card/InputStage.h"
#include "platform/pc/SampleSource.h"

namespace host {

class InputSource : public pc::SampleSource, public InputMeter {};

}  // namespace host
