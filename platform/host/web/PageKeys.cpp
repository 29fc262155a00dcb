/*
 * Parses key names into strokes and carries strokes from the server's threads to the machine
 * thread. Add queues them under the mutex and raises any_, which TypeInto reads first, so a turn
 * with nothing to type takes no lock. Once an Esc has been taken from the queue, TypeInto types
 * nothing else.
 */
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
    // Tested before adding, so 32 keys pass and the 33rd refuses the whole request.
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
  // A machine stuck in a long command does not gather keys without end.
  for (const KeyStroke& key : keys)
    if (waiting_.size() < kMostKeysAtOnce) waiting_.push_back(key);
  if (!waiting_.empty()) any_.store(true, std::memory_order_release);
}

std::size_t PageKeys::Held() {
  const std::lock_guard lock(mutex_);
  return waiting_.size();
}

void PageKeys::TypeInto(pc::KeyboardBuffer& keyboard) {
  constexpr std::uint8_t kEsc = 27;
  if (!any_.load(std::memory_order_acquire)) return;
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock) return;
  if (ending_) {
    keyboard.TypeAlone(kEsc);
    return;
  }
  if (keyboard.KeyAvailable() || waiting_.empty()) return;
  const KeyStroke key = waiting_.front();
  waiting_.pop_front();
  if (!key.Extended && key.Code == kEsc) {
    // any_ stays true here, since later turns must get past the first test to type the Esc again.
    ending_ = true;
    waiting_.clear();
    keyboard.ShutToTypists();
    keyboard.TypeAlone(kEsc);
    return;
  }
  if (key.Extended)
    keyboard.TypeScanCode(key.Code);
  else
    keyboard.TypeCharacter(key.Code);
  if (waiting_.empty()) any_.store(false, std::memory_order_release);
}

}  // namespace host
