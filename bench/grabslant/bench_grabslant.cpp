// Milliseconds for grabslant's measure of a grab (480 rows) and of a whole chart of 1400 rows,
// and for grabpng's writer to make the chart's PNG in memory: the median and the slowest of
// the runs. The picture is bars leaning 0.3 pixels a row under noise of one grey level.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "tools/grabpng/png_writer.h"
#include "tools/grabslant/slant.h"

namespace {

// Fills a picture row by row from a fixed seed, so a taller picture begins with the same rows as a
// shorter one. Row 0 and the pixels from kLinePixels on stay 0.
std::vector<std::uint8_t> LeaningRows(int rows) {
  const double circumference = grabslant::LineCircumference(grabslant::kDefaultSweepDelay);
  std::vector<std::uint8_t> levels(std::size_t{grabslant::kGrabWidth} * rows, 0);
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0, 1);
  for (int row = 1; row < rows; ++row)
    for (int x = 0; x < grabslant::kLinePixels; ++x) {
      // Each row shifts the pattern right, 30 pixels by row 100, and it wraps at the
      // circumference. The ten added turns keep the dividend positive, since fmod keeps its sign;
      // row 1399 shifts by only 419.7.
      const double at = std::fmod(x - 0.3 * row + 10 * circumference, circumference);
      // Dark bars are 30 wide in every 90. The thin line at 400 to 404 falls in a light gap, as
      // 400 is 40 past a multiple of 90.
      const bool dark = std::fmod(at, 90) < 30 || (at > 400 && at < 404);
      // Light is 1, so noise can take it below 0; the clamp keeps levels within 0 to 15.
      levels[std::size_t{grabslant::kGrabWidth} * row + x] = static_cast<std::uint8_t>(
          std::clamp(std::lround((dark ? 14 : 1) + noise(random)), 0L, 15L));
    }
  return levels;
}

void Time(const char* what, int runs, const std::function<void()>& body) {
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    body();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  // Sorting puts the median in the middle and the slowest last; nine runs give index 4.
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s median %7.1f ms, slowest %7.1f ms (%d runs)\n", what, ms[ms.size() / 2],
              ms.back(), runs);
}

}  // namespace

int main(int argc, char** argv) {
  // At least one run is forced, because Time reads the middle and last entries of its list.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::vector<std::uint8_t> grab = LeaningRows(grabslant::kGrabHeight);
  const std::vector<std::uint8_t> chart = LeaningRows(1400);
  grabslant::Slant slant;
  Time("MeasureSlant, a grab", runs,
       [&] { slant = grabslant::MeasureSlant(grab, grabslant::kDefaultSweepDelay); });
  // Each run overwrites slant, so this prints the last run's result.
  std::printf("  %s, %+.4f pixels a row\n", slant.found ? "found" : slant.why.c_str(),
              slant.pixels_per_row);
  Time("MeasureRows, a chart of 1400 rows", runs,
       [&] { slant = grabslant::MeasureRows(chart, grabslant::kDefaultSweepDelay); });
  std::printf("  %s, %+.4f pixels a row\n", slant.found ? "found" : slant.why.c_str(),
              slant.pixels_per_row);
  std::vector<std::uint8_t> png;
  std::string error;
  Time("EncodeIndexedPng, the chart of 1400 rows", runs,
       [&] { grabpng::EncodeIndexedPng(chart, grabpng::GreyPalette(), png, error); });
  std::printf("  %zu bytes\n", png.size());
}
