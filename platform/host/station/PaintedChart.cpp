#include "platform/host/station/PaintedChart.h"

#include <iterator>

namespace host {

void PaintedChart::Cleared(pc::Nanos when) {
  began_ = when;
  rows_.clear();
  dropped_ = 0;
  last_row_ = 0;
}

void PaintedChart::Restart(pc::Nanos when) {
  began_ = when;
  rows_.clear();
  dropped_ = 0;
}

void PaintedChart::Plotted(const pc::Vga& vga, int y, int pixels) {
  if (pixels < kLeastRowPixels || y < 0 || y >= pc::Vga::kHeight) return;
  // Back up the screen, and not by going on at the top after the bottom row.
  const bool put_to_top = last_row_ != 0 && y < last_row_ && last_row_ != kBottomRow;
  if (put_to_top && dropped_ == 0 && Height() <= kMostPhasingRows) rows_.clear();
  last_row_ = y;
  if (Height() >= kMostRows) {
    rows_.erase(rows_.begin(), rows_.begin() + kRowsDroppedAtOnce * kWidth);
    dropped_ += kRowsDroppedAtOnce;
  }
  const std::uint8_t* row = vga.Pixels() + static_cast<std::size_t>(y) * kWidth;
  rows_.insert(rows_.end(), row, row + kWidth);
}

}  // namespace host
