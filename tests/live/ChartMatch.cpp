/*
 * Finds a sent picture in a grab by counting pixels whose level equals the one sent, for trial
 * rows and line offsets. One comparison routine does the counting, and the searches differ in
 * which rows, offsets and pixels they hand it. A placement comes first, from a coarse pass and
 * then a fine one. The slant fit and the row starts search about that placement's offset, so a
 * wrong placement spoils both. Nothing is kept between calls.
 */
#include "tests/live/ChartMatch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace live_test {

namespace {

constexpr int kWidth = 640;
constexpr int kPixels = 621;
constexpr int kLineSamples = 5000;
constexpr int kLastRow = 466;  // clear of the status bar
// The signal starts a few seconds after the receiver: its first row lands early.
constexpr int kLatestStart = 40;

// Counts rather than shares, so that MatchSlanted can add up single rows, and a row off the
// screen, with Total 0, carries no weight.
struct Score {
  long Exact = 0, WithinOne = 0, Total = 0;
};

// Rows that fall off the screen are skipped, so Total depends on the row tried. The picture rows
// themselves are not checked: from to from + rows - 1 must lie inside the picture.
Score Compare(const std::vector<std::uint8_t>& grab, const faxgen::LevelPicture& sent, int row,
              int offset, int from, int rows, int pixel_step) {
  Score score;
  for (int r = from; r < from + rows; ++r) {
    const int screen_row = row + r;
    if (screen_row < 1 || screen_row > kLastRow) continue;
    for (int x = 0; x < kPixels; x += pixel_step) {
      // The remainder keeps the sign of a negative offset, hence the correction below. With x = 0
      // and offset -30 the sample is -20, which becomes 4980 and, in a picture 640 wide, column
      // 637.
      int sample = (8 * x + 10 + offset) % kLineSamples;
      if (sample < 0) sample += kLineSamples;
      const int column = sample * sent.width / kLineSamples;
      const int expected = sent.At(column, r);
      const int received = grab[static_cast<std::size_t>(screen_row) * kWidth + x];
      score.Exact += received == expected;
      score.WithinOne += std::abs(received - expected) <= 1;
      ++score.Total;
    }
  }
  return score;
}

Placement ToPlacement(const Score& score, int row, int offset) {
  Placement placement;
  placement.Row = row;
  placement.Offset = offset;
  if (score.Total == 0) return placement;
  placement.Exact = static_cast<double>(score.Exact) / static_cast<double>(score.Total);
  placement.WithinOne = static_cast<double>(score.WithinOne) / static_cast<double>(score.Total);
  return placement;
}

}  // namespace

// Raw counts can be compared because every offset covers the same pixels. On a tie the lowest
// offset stays, and an empty offset range returns a default Placement.
Placement MatchAtRow(const std::vector<std::uint8_t>& grab, const faxgen::LevelPicture& sent,
                     int row, int from, int rows, int offset_from, int offset_to) {
  Placement best;
  long best_exact = -1;
  for (int offset = offset_from; offset <= offset_to; ++offset) {
    const Score score = Compare(grab, sent, row, offset, from, rows, 1);
    if (score.Exact > best_exact) {
      best_exact = score.Exact;
      best = ToPlacement(score, row, offset);
    }
  }
  return best;
}

Placement FindPicture(const std::vector<std::uint8_t>& grab, const faxgen::LevelPicture& sent,
                      int from, int rows) {
  if (rows == 0) rows = sent.height - from;
  // Coarse: a band from the middle, every fourth pixel, offsets half a pixel
  // apart (a pixel apart, a line start between two of them can lose to a
  // half-line alias of the card's patterns).
  const int band = std::min(rows, 24);
  // For 480 rows from row 0 the band is rows 228 to 251.
  const int band_from = from + (rows - band) / 2;
  long best_exact = -1;
  int best_row = 0, best_offset = 0;
  for (int row = -4; row <= kLatestStart; ++row) {
    // The band must be wholly on the screen, otherwise rows would be compared by counts with
    // different totals.
    if (row + band_from < 1 || row + band_from + band - 1 > kLastRow) continue;
    for (int offset = 0; offset < kLineSamples; offset += 4) {
      const Score score = Compare(grab, sent, row, offset, band_from, band, 4);
      if (score.Exact > best_exact) {
        best_exact = score.Exact;
        best_row = row;
        best_offset = offset;
      }
    }
  }
  // Fine: every pixel of every row, with the offset about the coarse one; the
  // band may be uniform from top to bottom, so the row is looked for again.
  Placement best;
  // Shares, not counts, decide here: the whole picture may overrun the screen by a different
  // amount at each row. With 480 picture rows, 466 are on the screen at row 0 but 427 at row 40.
  double best_share = -1;
  for (int row = -4; row <= kLatestStart; ++row) {
    const Score score = Compare(grab, sent, row, best_offset, from, rows, 2);
    if (score.Total > 0 && static_cast<double>(score.Exact) / score.Total > best_share) {
      best_share = static_cast<double>(score.Exact) / score.Total;
      best_row = row;
    }
  }
  // One pixel either way in single samples. The offset returned may lie a little below 0 or above
  // 4999, which Compare wraps.
  return MatchAtRow(grab, sent, best_row, from, rows, best_offset - 8, best_offset + 8);
}

// Least squares over the band offsets, each set against the band's middle row. band_rows must be
// positive or the loop would not advance; rows left over at the end that don't fill a band are not
// used.
Slant FitSlant(const std::vector<std::uint8_t>& grab, const faxgen::LevelPicture& sent,
               const Placement& placement, int band_rows) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int from = 0; from + band_rows <= sent.height; from += band_rows) {
    const Placement band = MatchAtRow(grab, sent, placement.Row, from, band_rows,
                                      placement.Offset - 200, placement.Offset + 200);
    // A band without edges along the line matches anywhere and says nothing.
    const Placement away =
        MatchAtRow(grab, sent, placement.Row, from, band_rows, band.Offset + 60, band.Offset + 60);
    // A band off the screen has share 0 and is dropped here too.
    if (band.Exact < 0.5 || band.Exact - away.Exact < 0.1) continue;
    const double x = from + band_rows / 2.0, y = band.Offset;
    n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  Slant slant;
  // One point gives no slope and would make the divisor below zero, so the placement's offset
  // stands with no slant.
  if (n < 2) {
    slant.Offset = placement.Offset;
    return slant;
  }
  // Bands at x = 3, y = 10 and x = 9, y = 13 give (2 * 147 - 12 * 23) / (2 * 90 - 12 * 12) = 0.5
  // samples a row, and an offset of 8.5 at row 0.
  slant.PerRow = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  slant.Offset = (sy - slant.PerRow * sx) / n;
  return slant;
}

Placement MatchSlanted(const std::vector<std::uint8_t>& grab, const faxgen::LevelPicture& sent,
                       int row, const Slant& slant) {
  Score total;
  for (int r = 0; r < sent.height; ++r) {
    const int offset = static_cast<int>(std::lround(slant.Offset + slant.PerRow * r));
    const Score score = Compare(grab, sent, row, offset, r, 1, 1);
    total.Exact += score.Exact;
    total.WithinOne += score.WithinOne;
    total.Total += score.Total;
  }
  return ToPlacement(total, row, static_cast<int>(std::lround(slant.Offset)));
}

std::vector<std::optional<double>> RowStarts(const std::vector<std::uint8_t>& grab,
                                             const faxgen::LevelPicture& sent,
                                             const Placement& placement, int search) {
  std::vector<std::optional<double>> starts(static_cast<std::size_t>(sent.height));
  // Entry k holds the score at placement.Offset - search + k.
  std::vector<long> exact(static_cast<std::size_t>(2 * search + 1));
  for (int r = 0; r < sent.height; ++r) {
    long best = -1;
    for (int k = 0; k <= 2 * search; ++k) {
      exact[k] = Compare(grab, sent, placement.Row, placement.Offset - search + k, r, 1, 1).Exact;
      best = std::max(best, exact[k]);
    }
    // A row that matches almost as well a long way off has no edges to tell by.
    long away = 0;
    for (int k = 0; k <= 2 * search; ++k)
      if (exact[k] == best)
        away = std::max(
            away,
            Compare(grab, sent, placement.Row, placement.Offset - search + k + 60, r, 1, 1).Exact);
    // At least 310 of the 621 pixels must match, and a shift of 60 samples must lose 62 or more.
    if (best < kPixels / 2 || best - away < kPixels / 10) continue;
    // Neighbouring offsets often tie, as a column of a 640-wide picture spans about 7.8 samples.
    // With offset 100, search 48 and ties at k = 46 to 49, the start is 99.5.
    double sum = 0, count = 0;
    for (int k = 0; k <= 2 * search; ++k)
      if (exact[k] == best) sum += k, count += 1;
    starts[static_cast<std::size_t>(r)] = placement.Offset - search + sum / count;
  }
  return starts;
}

// Rows without a start are passed over, so a step can span several rows: 100, none, 108 gives 8
// samples at row 2. Row stays -1 when no start differs from the one before it.
Step WorstStep(const std::vector<std::optional<double>>& starts) {
  Step worst;
  std::optional<double> above;
  for (std::size_t r = 0; r < starts.size(); ++r) {
    if (!starts[r]) continue;
    if (above && std::fabs(*starts[r] - *above) > worst.Samples) {
      worst.Samples = std::fabs(*starts[r] - *above);
      worst.Row = static_cast<int>(r);
    }
    above = starts[r];
  }
  return worst;
}

// Row `from` becomes row 0 of the copy, so a placement of the band has a Row larger by `from` than
// the whole picture's. The rows asked for must exist in the picture.
faxgen::LevelPicture Rows(const faxgen::LevelPicture& picture, int from, int count) {
  faxgen::LevelPicture band(picture.width, count);
  for (int y = 0; y < count; ++y)
    for (int x = 0; x < picture.width; ++x) band.Set(x, y, picture.At(x, from + y));
  return band;
}

}  // namespace live_test
