// Keys typed on the page reach the keyboard buffer as the window's keys do, on
// the machine thread: the server's threads hand them over through this queue,
// and the machine types them at its next turn.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/Settings.h"
#include "platform/pc/KeyboardBuffer.h"
#include "platform/pc/Time.h"

namespace host {

// The most keys one request may type: the keyboard buffer holds 15.
inline constexpr std::size_t kMostKeysAtOnce = 32;

// Key names as SKYRX_KEYS writes them (g, Esc, Backspace, F9, ...) separated
// by blanks. None when any name is bad (`bad` is set to it) or there are too
// many: then nothing is typed.
std::optional<std::vector<KeyStroke>> ParseKeyNames(const std::string& text, std::string& bad);

// The receiver reads every key a line brings and acts on the last, and an
// open help popup takes the next key to close it. So the page's keys go in
// one at a time, each into an empty buffer; and an Esc, once it is its turn,
// shuts the buffer to every other typist and goes in alone whenever the
// buffer is empty, until the run ends: the Esc the page was told was typed
// is not lost behind another key, nor used up closing the help.
class PageKeys {
 public:
  // How soon the machine is asked to turn again while keys wait (machine time).
  static constexpr pc::Nanos kTurn = 10 * pc::kMillisecond;

  // Any thread. Keys beyond kMostKeysAtOnce waiting are dropped, as the
  // keyboard buffer drops what it has no room for.
  void Add(const std::vector<KeyStroke>& keys);
  // The machine thread. It never waits: keys a server thread is adding at
  // this moment are typed at the next turn.
  void TypeInto(pc::KeyboardBuffer& keyboard);
  bool Waiting() const { return any_.load(std::memory_order_acquire); }
  // Any thread: keys waiting to be typed.
  std::size_t Held();

 private:
  std::mutex mutex_;
  std::deque<KeyStroke> waiting_;
  bool ending_ = false;  // an Esc was typed: it is typed again until the run ends
  std::atomic<bool> any_{false};
};

}  // namespace host
