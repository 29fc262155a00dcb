/*
 * Joins the live hearing text with the latest note until that note expires.
 */
#include "platform/host/TitleReadout.h"

namespace host {

void MachineReadout::Note(const std::string& text) {
  note_ = text;
  // A newer note replaces the old and restarts the time.
  note_until_ = clock_.Now() + kNoteShown;
}

std::string MachineReadout::Text() const {
  std::string text = hearing_ ? hearing_() : std::string();
  if (!note_.empty() && clock_.Now() < note_until_) text += (text.empty() ? "" : ", ") + note_;
  return text;
}

}  // namespace host
