// Where a sent picture landed in a grab of a live reception, and how well it
// came back. A live signal starts at any moment, so the picture may stand at
// any row and begin anywhere along the line (wrapping round at the right
// edge); the search finds both. Screen row r shows the pair of received lines
// that carry picture row r - Row; pixel x is measured from sample 8x + 7 of its
// line on, so it stands for the picture column at sample 8x + 10 + Offset of
// the 5000-sample line.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/faxgen/picture.h"

namespace live_test {

struct Placement {
  int Row = 0;           // screen row of the picture's first row
  int Offset = 0;        // samples the line start lags
  double Exact = 0;      // share of pixels that came back as their level
  double WithinOne = 0;  // ... within one level
};

// Searches the first rows of the screen and every offset; compares `rows`
// rows of the picture from picture row `from` on (all rows when rows is 0).
Placement FindPicture(const std::vector<std::uint8_t>& grab, const faxgen::LevelPicture& sent,
                      int from = 0, int rows = 0);

// The same with the row fixed: the best offset for picture rows [from, from + rows).
Placement MatchAtRow(const std::vector<std::uint8_t>& grab, const faxgen::LevelPicture& sent,
                     int row, int from, int rows, int offset_from, int offset_to);

// A slanted picture: the line start moves by `per_row` samples from one row
// to the next. The best offset of every band of rows, fitted by a straight line.
struct Slant {
  double Offset = 0;  // at the picture's first row
  double PerRow = 0;  // samples a row
};
Slant FitSlant(const std::vector<std::uint8_t>& grab, const faxgen::LevelPicture& sent,
               const Placement& placement, int band_rows = 6);
// How well the picture comes back when it is laid over the grab with that slant.
Placement MatchSlanted(const std::vector<std::uint8_t>& grab, const faxgen::LevelPicture& sent,
                       int row, const Slant& slant);

// The line start of every picture row, in samples, where the row has edges
// along it to tell it by (none where it has not, or where it did not come):
// the middle of the offsets within `search` of the placement's that match it
// best. A picture that does not move has every row's start within a pixel (8
// samples) of the row above.
std::vector<std::optional<double>> RowStarts(const std::vector<std::uint8_t>& grab,
                                             const faxgen::LevelPicture& sent,
                                             const Placement& placement, int search = 48);
// The largest step of the line start between neighbouring rows that both have one.
struct Step {
  double Samples = 0;
  int Row = -1;  // the picture row below the step
};
Step WorstStep(const std::vector<std::optional<double>>& starts);

// A band of rows of a picture, as a picture of its own.
faxgen::LevelPicture Rows(const faxgen::LevelPicture& picture, int from, int count);

}  // namespace live_test
