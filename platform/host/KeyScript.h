// A typist for a machine nobody sits at: types the keys of SKYRX_KEYS into the
// BIOS keyboard buffer at their machine times, or when the recording ends.
#pragma once

#include <vector>

#include "platform/host/Settings.h"
#include "platform/pc/Machine.h"

namespace host {

class KeyScript : public pc::TimedDevice {
 public:
  // With keep_asking, once every key is typed and the recording has ended, Esc
  // is typed again every 30 s of machine time: a run with no window and no one
  // at the keyboard must come to an end even when a popup swallowed the Esc.
  KeyScript(pc::Machine& machine, std::vector<ScriptedKey> keys, bool keep_asking);

  pc::Nanos NextEventTime() const override;
  void RunUntil(pc::Nanos now) override;

  static constexpr pc::Nanos kAskAgain = 30 * pc::kSecond;

 private:
  pc::Nanos DueTime(const ScriptedKey& key) const;
  void Type(const KeyStroke& key);

  pc::Machine& machine_;
  std::vector<ScriptedKey> keys_;
  std::size_t next_ = 0;
  bool keep_asking_;
  pc::Nanos last_typed_ = 0;
};

}  // namespace host
