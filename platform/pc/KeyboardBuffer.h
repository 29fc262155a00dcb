// The BIOS keyboard buffer: room for 15 keystrokes, each a character, or 0 and a
// scan code for keys without one. A full buffer drops the key (the PC beeped).
//
// The program reads every key a line brings and acts on the last, so a key
// that must be acted on (the Esc that ends the run on a signal) is typed alone:
// the buffer is shut to the typists (the key script, the operator, a person at
// the window), and the key goes in once what waits has been read.
#pragma once

#include <cstdint>
#include <deque>

namespace pc {

class KeyboardBuffer {
 public:
  static constexpr std::size_t kCapacity = 15;

  void TypeCharacter(std::uint8_t character);
  void TypeScanCode(std::uint8_t scan_code);  // delivered as 0, then the code

  // For good: what waits stays to be read, but TypeCharacter and TypeScanCode
  // put nothing more in.
  void ShutToTypists() { shut_ = true; }
  // Types `character` into an empty buffer only, shut or not; false (and
  // nothing typed) while keys wait.
  bool TypeAlone(std::uint8_t character);

  bool KeyAvailable() const { return !bytes_.empty(); }
  std::uint8_t ReadKey();  // 0 when empty; callers test first
  std::size_t Keystrokes() const { return keystrokes_; }

 private:
  std::deque<std::uint8_t> bytes_;
  std::size_t keystrokes_ = 0;  // keystrokes waiting; an extended key is one keystroke
  bool pending_scan_ = false;   // the 0 of an extended key has been read
  bool shut_ = false;
};

}  // namespace pc
