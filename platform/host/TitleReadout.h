// What the window's title says, once a second: what the card hears, and for a
// few seconds after it happened, what the machine saw the program do (a grab
// file written).
#pragma once

#include <functional>
#include <string>

#include "platform/pc/HostClock.h"

namespace host {

class MachineReadout {
 public:
  static constexpr pc::Nanos kNoteShown = 5 * pc::kSecond;

  // hearing: the card's input stage's readout, or none.
  MachineReadout(std::function<std::string()> hearing, pc::HostClock& clock)
      : hearing_(std::move(hearing)), clock_(clock) {}

  // A note such as "grab0.raw written", shown for kNoteShown of host time.
  void Note(const std::string& text);
  std::string Text() const;

 private:
  std::function<std::string()> hearing_;
  pc::HostClock& clock_;
  std::string note_;
  pc::Nanos note_until_ = 0;
};

}  // namespace host
