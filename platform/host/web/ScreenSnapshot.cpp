/*
 * Keeps the last published screen, palette, readout and recent charts under one mutex and stamps
 * each change from a single counter, so a viewer needs just one number to ask for everything
 * newer. Publish compares the VGA with the kept copy and stamps the rows that differ; Since
 * compares those stamps with the number the viewer passes. Publish and PublishReadout only try the
 * lock, so their caller has to call again after a false. Changes are announced through the
 * condition variable, and Close ends the waits for good.
 */
#include "platform/host/web/ScreenSnapshot.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace host {

namespace {

// A viewer further behind than this many charts asks the archive again.
constexpr std::size_t kChartsKept = 32;

// Repeats the top two bits at the bottom so that the full range is reached: 63 becomes 252 | 3 =
// 255, 32 becomes 128 | 2 = 130, and 0 stays 0. The input has to be 0..63.
std::uint8_t Widen(std::uint8_t six_bits) {
  return static_cast<std::uint8_t>((six_bits << 2) | (six_bits >> 4));
}

// The steady clock's epoch is arbitrary, so the number means something only beside other readings
// of the same clock.
std::int64_t Micros(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

}  // namespace

ShownPalette PaletteOf(const pc::Vga& vga) {
  ShownPalette palette;
  for (int index = 0; index < 16; ++index) {
    const pc::DacColour c = vga.Shown(static_cast<std::uint8_t>(index));
    palette[index] = {Widen(c.Red), Widen(c.Green), Widen(c.Blue)};
  }
  return palette;
}

std::vector<int> ScreenSnapshot::ChangedRows(const pc::Vga& vga) const {
  std::vector<int> rows;
  for (int y = 0; y < kHeight; ++y) {
    const std::size_t at = std::size_t{kWidth} * y;
    // Compares levels, not paint calls: a row redrawn with the same content is not listed, and one
    // differing pixel lists the whole row.
    if (std::memcmp(vga.Pixels() + at, levels_.data() + at, kWidth) != 0) rows.push_back(y);
  }
  return rows;
}

bool ScreenSnapshot::Publish(const pc::Vga& vga, std::chrono::steady_clock::time_point painted) {
  if (vga.Generation() == vga_generation_) return true;
  const std::vector<int> rows = ChangedRows(vga);
  const ShownPalette palette = PaletteOf(vga);
  // The comparison and the palette lookup are done before this, so the lock is held only for
  // copying.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock) return false;
  const bool colours = palette != palette_;
  // Noted only once the lock is held. After a failed try the old number stays, so the next call
  // compares the screen again instead of returning at the first test.
  vga_generation_ = vga.Generation();
  if (rows.empty() && !colours) return true;
  // Rows and colours of one publication share a number, so a viewer gets them together. A repaint
  // that changed neither has returned above and wakes nobody.
  ++sequence_;
  const std::int64_t micros = Micros(painted);
  for (const int y : rows) {
    const std::size_t at = std::size_t{kWidth} * y;
    std::memcpy(levels_.data() + at, vga.Pixels() + at, kWidth);
    row_sequence_[y] = sequence_;
    row_painted_[y] = micros;
  }
  if (colours) {
    palette_ = palette;
    palette_sequence_ = sequence_;
  }
  // Released before the notice, so that a woken viewer does not run straight into a held mutex.
  lock.unlock();
  changed_.notify_all();
  return true;
}

bool ScreenSnapshot::PublishReadout(std::string json) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock) return false;
  // An unchanged readout counts as published and uses up no sequence number.
  if (json == readout_) return true;
  readout_ = std::move(json);
  readout_sequence_ = ++sequence_;
  lock.unlock();
  changed_.notify_all();
  return true;
}

void ScreenSnapshot::AddChart(std::string json) {
  {
    // Waits for the lock, unlike the machine thread's calls, so a chart is not dropped because a
    // viewer is copying.
    const std::lock_guard lock(mutex_);
    charts_.emplace_back(++sequence_, std::move(json));
    // Charts are appended in rising sequence, so the front one is the oldest; the 33rd pushes out
    // the first.
    if (charts_.size() > kChartsKept) charts_.erase(charts_.begin());
  }
  changed_.notify_all();
}

ScreenSnapshot::Changes ScreenSnapshot::Since(std::uint64_t seen,
                                              std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping and after every wake, so news already there returns at
  // once and a spurious wake goes back to waiting. As the counter starts at 1, a viewer with seen
  // = 0 does not wait even before the first publication.
  changed_.wait_for(lock, timeout, [&] { return closed_ || sequence_ > seen; });
  Changes changes;
  changes.Closed = closed_;
  changes.Sequence = sequence_;
  // After a timeout Sequence equals seen and the rest is empty, so the caller can simply ask again
  // with it.
  if (closed_ || sequence_ <= seen) return changes;
  std::int64_t painted = std::numeric_limits<std::int64_t>::max();
  for (int y = 0; y < kHeight; ++y) {
    // With seen = 7, rows stamped 6 and 7 are skipped and one stamped 8 is sent. For seen = 0 the
    // stamp is ignored, since rows that never changed still carry 0 and would be left out.
    if (seen != 0 && row_sequence_[y] <= seen) continue;
    changes.Rows.push_back(y);
    const auto* row = levels_.data() + std::size_t{kWidth} * y;
    changes.RowLevels.insert(changes.RowLevels.end(), row, row + kWidth);
    // A time of 0 marks a row never published; taken into the minimum it would hide the real times
    // of the others.
    if (row_painted_[y] != 0) painted = std::min(painted, row_painted_[y]);
  }
  if (painted != std::numeric_limits<std::int64_t>::max()) changes.PaintedMicros = painted;
  if (seen == 0 || palette_sequence_ > seen) changes.Palette = palette_;
  if (seen == 0 || readout_sequence_ > seen) changes.Readout = readout_;
  if (seen != 0)
    for (const auto& [sequence, json] : charts_)
      if (sequence > seen) changes.Charts.push_back(json);
  return changes;
}

void ScreenSnapshot::Copy(Levels& levels, ShownPalette& palette) const {
  // One lock covers both copies, so the levels and the palette belong to the same moment.
  const std::lock_guard lock(mutex_);
  levels = levels_;
  palette = palette_;
}

std::string ScreenSnapshot::Readout() const {
  const std::lock_guard lock(mutex_);
  return readout_;
}

std::uint64_t ScreenSnapshot::Sequence() const {
  const std::lock_guard lock(mutex_);
  return sequence_;
}

std::uint64_t ScreenSnapshot::WaitNewer(std::uint64_t seen, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return closed_ || sequence_ > seen; });
  // After a timeout, or a close without news, this is the number passed in, so the return value
  // alone does not tell the two apart.
  return sequence_;
}

void ScreenSnapshot::Close() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex: otherwise a waiter that had just tested the condition, but was not yet
    // asleep, could miss the notice and sleep out its timeout.
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace host
