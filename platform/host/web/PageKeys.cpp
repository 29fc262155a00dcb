#include "platform/host/web/PageKeys.h"

#include <sstream>

namespace host {

std::optional<std::vector<KeyStroke>> ParseKeyNames(const std::string& text, std::string& bad) {
  std::vector<KeyStroke> keys;
  std::istringstream names(text);
  std::string name;
  while (names >> name) {
    const std::optional<KeyStroke> key = ParseKeyName(name);
    if (!key) {
      bad = name;
      return std::nullopt;
    }
    if (keys.size() == kMostKeysAtOnce) {
      bad = "more than " + std::to_string(kMostKeysAtOnce) + " keys";
      return std::nullopt;
    }
    keys.push_back(*key);
  }
  return keys;
}

void PageKeys::Add(const std::vector<KeyStroke>& keys) {
  const std::lock_guard lock(mutex_);
  // The keyboard buffer drops what it has no room for; so does this, so
  // that a machine stuck in a long command does not gather keys without end.
  for (const KeyStroke& key : keys)
    if (waiting_.size() < kMostKeysAtOnce) waiting_.push_back(key);
  any_.store(true, std::memory_order_release);
}

void PageKeys::TypeInto(pc::KeyboardBuffer& keyboard) {
  if (!any_.load(std::memory_order_acquire)) return;
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock) return;
  for (const KeyStroke& key : waiting_) {
    if (key.Extended)
      keyboard.TypeScanCode(key.Code);
    else
      keyboard.TypeCharacter(key.Code);
  }
  waiting_.clear();
  any_.store(false, std::memory_order_release);
}

}  // namespace host
