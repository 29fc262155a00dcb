// Stand-ins for the rooms around capture: what the receive loop calls in the
// display and the demodulator, and graphics closing.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/ReceiveState.h"

namespace capture_test {

struct LineRecord {
  std::uint16_t LinePhase;
  std::int16_t Row;
  std::uint32_t LineMark;
  std::uint8_t FirstSample;  // first byte of the block demodulated
};

struct StubLog {
  std::vector<LineRecord> Lines;  // one per DemodulateLine
  int GridDrawings = 0;
  int GraphicsClosed = 0;
  // What HandleKeys does with the last key; the default ends the run on Esc.
  std::function<void(ReceiveState&, std::uint8_t)> OnKey;
};

StubLog& Stubs();
void ResetStubs();
// The receiver's default settings (skyrx.cfg as shipped) into Config.
void DefaultConfig();

}  // namespace capture_test
