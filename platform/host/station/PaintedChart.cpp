/*
 * Copies each painted row into one growing buffer as it is plotted, since the screen will later be
 * painted over.
 */
#include "platform/host/station/PaintedChart.h"

#include <iterator>

namespace host {

void PaintedChart::Cleared(pc::Nanos when) {
  began_ = when;
  rows_.clear();
  dropped_ = 0;
  since_filed_ = 0;
}

void PaintedChart::Plotted(const pc::Vga& vga, int y, int pixels) {
  if (pixels < kLeastRowPixels || y < 0 || y >= pc::Vga::kHeight) return;
  if (Height() >= kMostRows) {
    // Dropping a block spares shifting the buffer for every new row: 8192 rows become 7168, and
    // this one makes 7169.
    rows_.erase(rows_.begin(), rows_.begin() + kRowsDroppedAtOnce * kWidth);
    dropped_ += kRowsDroppedAtOnce;
  }
  const std::uint8_t* row = vga.Pixels() + static_cast<std::size_t>(y) * kWidth;
  rows_.insert(rows_.end(), row, row + kWidth);
  ++since_filed_;
}

}  // namespace host
