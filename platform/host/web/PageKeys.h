// Keys typed on the page reach the keyboard buffer as the window's keys do, on
// the machine thread: the server's threads hand them over through this queue,
// and the machine types them at its next turn.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/Settings.h"
#include "platform/pc/KeyboardBuffer.h"

namespace host {

// The most keys one request may type: the keyboard buffer holds 15.
inline constexpr std::size_t kMostKeysAtOnce = 32;

// Key names as SKYRX_KEYS writes them (g, Esc, Backspace, F9, ...) separated
// by blanks. None when any name is bad (`bad` is set to it) or there are too
// many: then nothing is typed.
std::optional<std::vector<KeyStroke>> ParseKeyNames(const std::string& text, std::string& bad);

class PageKeys {
 public:
  // Any thread.
  void Add(const std::vector<KeyStroke>& keys);
  // The machine thread. It never waits: keys a server thread is adding at
  // this moment are typed at the next turn.
  void TypeInto(pc::KeyboardBuffer& keyboard);
  bool Waiting() const { return any_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::vector<KeyStroke> waiting_;
  std::atomic<bool> any_{false};
};

}  // namespace host
