// The BIOS keyboard buffer: room for 15 keystrokes, each a character, or 0 and a
// scan code for keys without one. A full buffer drops the key (the PC beeped).
#pragma once

#include <cstdint>
#include <deque>

namespace pc {

class KeyboardBuffer {
 public:
  static constexpr std::size_t kCapacity = 15;

  void TypeCharacter(std::uint8_t character);
  void TypeScanCode(std::uint8_t scan_code);  // delivered as 0, then the code

  bool KeyAvailable() const { return !bytes_.empty(); }
  std::uint8_t ReadKey();  // 0 when empty; callers test first
  std::size_t Keystrokes() const { return keystrokes_; }

 private:
  std::deque<std::uint8_t> bytes_;
  std::size_t keystrokes_ = 0;  // keystrokes waiting; an extended key is one keystroke
  bool pending_scan_ = false;   // the 0 of an extended key has been read
};

}  // namespace pc
