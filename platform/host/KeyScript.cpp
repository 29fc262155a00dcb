/*
 * Types a list of keys into the machine's keyboard as machine time passes. NextEventTime says when
 * the next key falls due, and RunUntil types what is due in list order; both hold the time at
 * last_typed_ or later. Once the list is used up, Esc may repeat.
 */
#include "platform/host/KeyScript.h"

#include <algorithm>

namespace host {

KeyScript::KeyScript(pc::Machine& machine, std::vector<ScriptedKey> keys, bool keep_asking)
    : machine_(machine), keys_(std::move(keys)), keep_asking_(keep_asking) {}

// A key tied to the end is never due until that end is known; with the end at 60 s and At at 2 s
// it is due at 62 s.
pc::Nanos KeyScript::DueTime(const ScriptedKey& key) const {
  if (!key.AtEnd) return key.At;
  const auto end = machine_.RecordingEnd();
  return end ? *end + key.At : pc::kNever;
}

pc::Nanos KeyScript::NextEventTime() const {
  if (next_ < keys_.size()) {
    // Keys are typed in the order given, so a later key never overtakes an earlier one.
    return std::max(DueTime(keys_[next_]), last_typed_);
  }
  if (keep_asking_ && machine_.RecordingEnd())
    return std::max(*machine_.RecordingEnd(), last_typed_) + kAskAgain;
  return pc::kNever;
}

void KeyScript::RunUntil(pc::Nanos now) {
  // Keys given for 12 s and then 5 s are both typed at 12 s.
  while (next_ < keys_.size() && std::max(DueTime(keys_[next_]), last_typed_) <= now) {
    last_typed_ = std::max(DueTime(keys_[next_]), last_typed_);
    Type(keys_[next_++].Key);
  }
  if (next_ == keys_.size() && keep_asking_ && machine_.RecordingEnd()) {
    while (NextEventTime() <= now) {
      last_typed_ = NextEventTime();
      Type({false, 27});
    }
  }
}

void KeyScript::Type(const KeyStroke& key) {
  if (key.Extended)
    machine_.keyboard().TypeScanCode(key.Code);
  else
    machine_.keyboard().TypeCharacter(key.Code);
}

}  // namespace host
