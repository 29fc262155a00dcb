/*
 * Queues keystrokes as bytes but counts them as keys, so the capacity limit treats a two-byte
 * extended key as one.
 */
#include "platform/pc/KeyboardBuffer.h"

namespace pc {

void KeyboardBuffer::TypeCharacter(std::uint8_t character) {
  if (shut_ || keystrokes_ >= kCapacity) return;
  bytes_.push_back(character);
  ++keystrokes_;
}

void KeyboardBuffer::TypeScanCode(std::uint8_t scan_code) {
  if (shut_ || keystrokes_ >= kCapacity) return;
  bytes_.push_back(0);
  bytes_.push_back(scan_code);
  ++keystrokes_;
}

bool KeyboardBuffer::TypeAlone(std::uint8_t character) {
  if (!bytes_.empty()) return false;
  bytes_.push_back(character);
  ++keystrokes_;
  return true;
}

std::uint8_t KeyboardBuffer::ReadKey() {
  if (bytes_.empty()) return 0;
  const std::uint8_t value = bytes_.front();
  bytes_.pop_front();
  // After TypeScanCode(0x3B) the first read returns 0 and keeps the count at 1; the second returns
  // 0x3B and drops it to 0.
  if (value == 0 && !pending_scan_ && !bytes_.empty()) {
    pending_scan_ = true;  // the scan code follows; the keystroke is not used up yet
  } else {
    pending_scan_ = false;
    --keystrokes_;
  }
  return value;
}

}  // namespace pc
