// Where the slant meter stops trusting what it measures: rows whose two
// halves (every other band) lean apart by more than a unit of the sweep delay,
// and rows that do not end on a whole row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/grabslant/Bars.h"
#include "tools/grabslant/slant.h"

namespace {

using grabslant::kGrabWidth;
constexpr int kSweepDelay = 59659;
constexpr int kBand = 16;  // rows; the halves are every other band of these

using grabslant_test::DarkShare;

// Rows in which row r shows the bars moved `lean(r)` pixels a row to the left.
std::vector<std::uint8_t> Rows(int count, const std::function<double(int)>& lean) {
  const double circumference = grabslant::LineCircumference(kSweepDelay);
  std::vector<std::uint8_t> rows(std::size_t{kGrabWidth} * count, 0);
  for (int row = 0; row < count; ++row)
    for (int x = 0; x < grabslant::kLinePixels; ++x) {
      const double from = std::fmod(x + lean(row) * row, circumference);
      rows[static_cast<std::size_t>(row) * kGrabWidth + x] =
          static_cast<std::uint8_t>(std::lround(15 * DarkShare(from, from + 1, circumference)));
    }
  return rows;
}

// One unit of the sweep delay, in pixels a row: a row is two lines, and the
// sent line outlasts the received one by four samples for every pixel of lean.
double Unit() {
  return grabslant::LineCircumference(kSweepDelay) * 8 / kSweepDelay / 4;
}

TEST(SlantBoundsTest, HalvesThatLeanApartByMoreThanAUnitAreRefused) {
  struct Case {
    double Apart;  // units of the sweep delay between the halves' leans
    bool Found;
  };
  for (const Case c : {Case{0.9, true}, Case{1.2, false}}) {
    const double apart = c.Apart * Unit();
    const grabslant::Slant slant = grabslant::MeasureRows(
        Rows(480, [&](int row) { return 0.3 + ((row / kBand) % 2 ? apart : 0); }), kSweepDelay);
    EXPECT_EQ(slant.found, c.Found) << c.Apart << " units apart: " << slant.why;
    if (c.Found) {
      EXPECT_NEAR(slant.pixels_per_row, -0.3 - apart / 2, apart / 2 + 0.001) << c.Apart;
    } else {
      EXPECT_NE(slant.why.find("do not agree"), std::string::npos) << c.Apart << ": " << slant.why;
    }
  }
}

TEST(SlantBoundsTest, RowsThatEndPartWayThroughARowAreRefused) {
  std::vector<std::uint8_t> rows = Rows(480, [](int) { return 0.4; });
  ASSERT_TRUE(grabslant::MeasureRows(rows, kSweepDelay).found);
  for (const std::size_t part : {std::size_t{1}, std::size_t{kGrabWidth / 2}, std::size_t{639}}) {
    std::vector<std::uint8_t> cut = rows;
    cut.resize(rows.size() + part, 7);
    const grabslant::Slant slant = grabslant::MeasureRows(cut, kSweepDelay);
    EXPECT_FALSE(slant.found) << part << " levels of a last row";
    EXPECT_EQ(slant.why, "not rows of 640 pixels") << part;
  }
}

}  // namespace
