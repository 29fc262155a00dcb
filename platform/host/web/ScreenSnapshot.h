// What the machine has painted, as the web view's viewers copy it. The
// machine thread publishes into it at its idle turns, a few times a second
// at most; the server's threads copy from it. The machine thread never waits
// on it: when a viewer holds it at that moment, the machine publishes at its
// next turn instead.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/Vga.h"

namespace host {

// A colour as the screen shows it, 8 bits a component.
struct ShownColour {
  std::uint8_t Red = 0, Green = 0, Blue = 0;
  friend bool operator==(ShownColour, ShownColour) = default;
};
using ShownPalette = std::array<ShownColour, 16>;

// The 16 colours the VGA shows now: index -> palette register -> DAC
// register, 6-bit components widened to 8 as the window widens them.
ShownPalette PaletteOf(const pc::Vga& vga);

class ScreenSnapshot {
 public:
  static constexpr int kWidth = pc::Vga::kWidth;
  static constexpr int kHeight = pc::Vga::kHeight;
  using Levels = std::vector<std::uint8_t>;  // kWidth x kHeight

  // What a viewer has not seen yet.
  struct Changes {
    std::uint64_t Sequence = 0;  // pass back to the next Since
    std::vector<int> Rows;       // row numbers, top first
    Levels RowLevels;            // kWidth levels for each of Rows
    // Host time (steady clock) at which the machine first saw the oldest of
    // these rows painted, in microseconds; 0 for rows never painted.
    std::int64_t PaintedMicros = 0;
    std::optional<ShownPalette> Palette;
    std::optional<std::string> Readout;  // JSON
    std::vector<std::string> Charts;     // JSON, one per chart filed since
    bool Closed = false;                 // the web view is going; stop
  };

  // The machine thread. `painted`: when it first saw what it now publishes.
  // Returns false, having published nothing, when a viewer held the snapshot.
  bool Publish(const pc::Vga& vga, std::chrono::steady_clock::time_point painted);
  // The machine thread: the readout (JSON) to publish with the next Publish,
  // or at once when no viewer holds the snapshot. Returns false when it was held.
  bool PublishReadout(std::string json);
  // The archive's thread: a chart just filed (JSON).
  void AddChart(std::string json);

  // Any thread. Waits until something is newer than `seen` (0: nothing seen
  // yet) or until the timeout; then what is newer: everything for seen = 0,
  // except the charts filed before (the viewer asks for the archive itself).
  Changes Since(std::uint64_t seen, std::chrono::milliseconds timeout);
  // The whole screen and its colours now.
  void Copy(Levels& levels, ShownPalette& palette) const;
  std::string Readout() const;
  // Any thread: what has been published so far, and a wait until something
  // newer is (or the timeout, or the close), for whoever wakes the viewers.
  std::uint64_t Sequence() const;
  std::uint64_t WaitNewer(std::uint64_t seen, std::chrono::milliseconds timeout);
  // Wakes every viewer for good.
  void Close();

 private:
  // Machine thread only: what is published (read without the lock, since
  // only this thread writes it), and the rows that differ from the VGA.
  std::vector<int> ChangedRows(const pc::Vga& vga) const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t sequence_ = 1;  // what was published, so far
  Levels levels_ = Levels(std::size_t{kWidth} * kHeight, 0);
  std::array<std::uint64_t, kHeight> row_sequence_{};
  std::array<std::int64_t, kHeight> row_painted_{};
  ShownPalette palette_{};
  std::uint64_t palette_sequence_ = 0;
  std::string readout_ = "{}";
  std::uint64_t readout_sequence_ = 0;
  std::vector<std::pair<std::uint64_t, std::string>> charts_;  // the latest few
  bool closed_ = false;
  std::uint64_t vga_generation_ = ~std::uint64_t{0};  // the VGA's, as last published
};

}  // namespace host
