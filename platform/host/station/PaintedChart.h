// The chart as the receiver paints it: every row from the chart's beginning
// (the last clear of the screen, or the last grab) on, in the order painted,
// however many times the picture has wrapped round the screen since. The
// screen shows only the last 479 rows of a chart; this keeps them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pc/Clock.h"
#include "platform/pc/Vga.h"

namespace host {

class PaintedChart {
 public:
  static constexpr int kWidth = pc::Vga::kWidth;
  // A received line pair plots 621 pixels along a row; the grid drawn after a
  // clear plots 31 dots on every twentieth row, which are no chart's rows.
  static constexpr int kLeastRowPixels = kWidth / 2;
  // The rows of the screen the receiver paints, top to bottom; after the last
  // it goes on at the top.
  static constexpr int kTopRow = 1, kBottomRow = pc::Vga::kHeight - 1;
  // Some 2 hours 15 minutes of rows at 120 lines a minute (5 MiB): a chart
  // left running longer keeps its newest rows.
  static constexpr std::size_t kMostRows = 8192;
  static constexpr std::size_t kRowsDroppedAtOnce = 1024;
  // The picture put back to the top this soon after the chart began (p when
  // the chart starts after its phasing lines, a minute of them at most): the
  // rows before were the phasing, not the chart. Later, p only moves the
  // picture, and every row stays.
  static constexpr std::size_t kMostPhasingRows = 64;

  // The screen was cleared at machine time `when`: a new chart begins.
  void Cleared(pc::Nanos when);
  // Row y of the screen was plotted, `pixels` of it; a painted row is kept as
  // the VGA shows it now.
  void Plotted(const pc::Vga& vga, int y, int pixels);
  // A chart begins at `when` with the screen left as it is (the one before
  // was filed, or what came since was nobody's): the rows so far go.
  void Restart(pc::Nanos when);

  pc::Nanos Began() const { return began_; }
  // kWidth levels a row, oldest row first.
  const std::vector<std::uint8_t>& Rows() const { return rows_; }
  std::size_t Height() const { return rows_.size() / kWidth; }
  std::size_t Dropped() const { return dropped_; }

 private:
  pc::Nanos began_ = 0;
  std::vector<std::uint8_t> rows_;
  std::size_t dropped_ = 0;
  int last_row_ = 0;  // the screen row painted last; 0 before any
};

}  // namespace host
