#include "tools/grabslant/slant.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <vector>

namespace grabslant {
namespace {

using receiver::kBlockSamples;
using receiver::kCardRate;
using receiver::kSamplesPerPixel;
using receiver::kTicksPerLine;
using receiver::kTimerHz;

// The last pixel of a line is measured past the end of the block, so the receiver paints it as
// the pixel before it or the one above: a column of its own making, upright in every grab.
constexpr int kMeasuredPixels = kLinePixels - 1;
constexpr int kSmallestBand = 16;  // rows: a line of text, a block of a chart
constexpr int kFewestRows = 48;
// The searches: the coarse one over the whole range in the smallest bands, then ever finer
// steps in more of them.
constexpr double kCoarseStep = 0.02;
constexpr double kMiddleReach = 0.03, kMiddleStep = 0.003;
constexpr int kMiddleScales = 3;
constexpr double kFineReach = 0.005, kFineStep = 0.0005;
// What makes a lean sure: it gains at least as much as one upright edge of this many grey levels
// in every row would, and that much above a typical lean; no other peak (beyond the width of a
// peak) comes near it.
constexpr double kWeakestEdge = 10.0;
constexpr double kLeastRise = 0.5;
constexpr double kOwnPeak = 0.1;
constexpr double kRival = 0.9;
// The kernel a pixel is spread by: a Gaussian of this many pixels, cut beyond kReach bins.
constexpr double kSpread = 0.7;
constexpr int kReach = 2;
constexpr int kTaps = 2 * kReach + 1;
// Grey levels a row differs from the one above, on the mean, where the chart turns over.
constexpr double kTurnedOver = 4.0;
// What makes a drift sure: rows next to each other are this much more alike, moved by it, than
// moved far apart, and show at least this mean squared slope of their levels along them.
constexpr double kLeastAlike = 0.5;
constexpr double kLeastSlope = 0.05;

// A row never painted: the background with at most the grid's dots on it.
bool IsBlankRow(const std::uint8_t* row) {
  for (int x = 0; x < kLinePixels; ++x)
    if (row[x] != 0 && !(x % 20 == 0 && row[x] == 15)) return false;
  return true;
}

// Where the card hears no tone, the receiver paints each pixel as the one above it: a silent
// span paints exact copies of the row before it, upright features that were never sent.
bool RepeatsRowAbove(const std::uint8_t* row) {
  return std::equal(row, row + kMeasuredPixels, row - kGrabWidth);
}

struct ChosenRows {
  std::vector<int> rows;
  int silent = 0;
};

// The rows worth measuring: painted, and not over silence. A silent span may begin and end
// within a row, so the rows either side of a run of copies go too.
ChosenRows ChooseRows(std::span<const std::uint8_t> levels, int first, int last) {
  auto row_at = [&](int row) { return levels.data() + std::size_t{kGrabWidth} * row; };
  std::vector<char> blank(last + 2, 0), silent(last + 2, 0);
  for (int row = first; row <= last; ++row) {
    blank[row] = IsBlankRow(row_at(row));
    if (row > 0 && !blank[row] && RepeatsRowAbove(row_at(row))) {
      silent[row] = 1;
      if (row - 1 >= first) silent[row - 1] = 1;
      silent[row + 1] = 1;
    }
  }
  ChosenRows chosen;
  for (int row = first; row <= last; ++row) {
    if (blank[row]) continue;
    if (silent[row]) {
      ++chosen.silent;
      continue;
    }
    chosen.rows.push_back(row);
  }
  return chosen;
}

class Shearer {
 public:
  Shearer(std::span<const std::uint8_t> levels, std::vector<int> rows, double circumference)
      : circumference_(circumference),
        bins_(static_cast<int>(std::ceil(circumference))),
        rows_(std::move(rows)),
        sum_(bins_ + 2 * kReach + 1),
        coverage_(bins_ + 2 * kReach + 2),
        weight_(bins_),
        profile_(bins_) {
    // Each row goes once round the circle: what the line shows, and across the part it never
    // shows a straight line from its last level to its first. Every row then covers every bin,
    // so no mean is taken over only some of a band's rows, which would step wherever the rows
    // differ in level.
    for (int row : rows_) {
      const std::uint8_t* at = levels.data() + std::size_t{kGrabWidth} * row;
      levels_.insert(levels_.end(), at, at + kMeasuredPixels);
      const double last = at[kMeasuredPixels - 1], first = at[0];
      const double across = circumference_ - (kMeasuredPixels - 1);
      for (int x = kMeasuredPixels; x < bins_; ++x)
        levels_.push_back(
            static_cast<float>(last + (first - last) * (x - (kMeasuredPixels - 1)) / across));
    }
    // A row unlike the one above it all along (a checkerboard's rows of squares turning over)
    // begins a band of its own: a band across it would sharpen most with the two parts moved
    // apart, which no lean of the sender's does.
    cut_.assign(rows_.size(), 0);
    for (std::size_t i = 1; i < rows_.size(); ++i) {
      if (rows_[i] != rows_[i - 1] + 1) continue;
      const float* a = levels_.data() + (i - 1) * bins_;
      const float* b = levels_.data() + i * bins_;
      double apart = 0;
      for (int x = 0; x < kMeasuredPixels; ++x) apart += std::fabs(a[x] - b[x]);
      cut_[i] = apart / kMeasuredPixels > kTurnedOver;
    }
    const int span = rows_.empty() ? 0 : rows_.back() - rows_.front() + 1;
    for (int height = kSmallestBand; height / 2 < span; height *= 2)
      scales_.push_back(Bands(height));
  }

  int Scales() const { return static_cast<int>(scales_.size()); }

  // How sharp the columns are with every row moved back by its lean: for each band of rows,
  // the energy of the steps between its columns' means, weighted by the rows it holds, summed
  // over the bands of scales [first, last]. Short features count in the small bands, long ones
  // in all, so blocks and text measure as well as a frame.
  double Sharpness(double slant, int first, int last) {
    double total = 0;
    for (int scale = first; scale <= last && scale < Scales(); ++scale)
      for (const Band& band : scales_[scale]) total += BandSharpness(band, slant);
    return total;
  }

 private:
  struct Band {
    std::size_t begin, end;  // into rows_
    double centre;
  };

  std::vector<Band> Bands(int height) const {
    std::vector<Band> bands;
    std::size_t begin = 0;
    while (begin < rows_.size()) {
      const int index = (rows_[begin] - rows_.front()) / height;
      std::size_t end = begin;
      double total = 0;
      while (end < rows_.size() && (rows_[end] - rows_.front()) / height == index &&
             (end == begin || !cut_[end]))
        total += rows_[end++];
      if (static_cast<int>(end - begin) >= height / 2)
        bands.push_back({begin, end, total / static_cast<double>(end - begin)});
      begin = end;
    }
    return bands;
  }

  // Pixel x of a row lands at base + x on the circle, spread over the nearest bins by a
  // Gaussian wide enough that its shape hardly changes with where the pixel lands: spreading
  // by a narrower kernel favours the shears that put pixels on whole bins, upright above all.
  void Splat(const float* levels, int from, int to, double base) {
    if (from >= to) return;
    const double nearest = std::floor(base + 0.5);
    const double u = base - nearest;
    double tap[kTaps], total = 0;
    for (int j = 0; j < kTaps; ++j) {
      const double distance = j - kReach - u;
      total += tap[j] = std::exp(-distance * distance / (2 * kSpread * kSpread));
    }
    // Pixel x goes to index first + x + j for its tap j; every index is in the arrays, since
    // every pixel lands on the circle.
    const int first = static_cast<int>(nearest);
    for (int j = 0; j < kTaps; ++j) {
      const float weight = static_cast<float>(tap[j] / total);
      float* sum = sum_.data() + (first + j + from);
      const float* level = levels + from;
      for (int x = 0; x < to - from; ++x) sum[x] += weight * level[x];
      coverage_[first + j + from] += weight;
      coverage_[first + j + to] -= weight;
    }
  }

  double BandSharpness(const Band& band, double slant) {
    std::fill(sum_.begin(), sum_.end(), 0.0f);
    std::fill(coverage_.begin(), coverage_.end(), 0.0);
    for (std::size_t index = band.begin; index < band.end; ++index) {
      double start = std::fmod(-slant * (rows_[index] - band.centre), circumference_);
      if (start < 0) start += circumference_;
      const int wrap = std::min(bins_, static_cast<int>(std::ceil(circumference_ - start)));
      const float* levels = levels_.data() + index * bins_;
      Splat(levels, 0, wrap, start);
      Splat(levels, wrap, bins_, start - circumference_);
    }
    // Index i holds bin i - kReach; those beyond either end fold back round the circle.
    std::fill(profile_.begin(), profile_.end(), 0.0);
    std::fill(weight_.begin(), weight_.end(), 0.0);
    double weight = 0;
    for (int index = 0; index < static_cast<int>(sum_.size()); ++index) {
      weight += coverage_[index];
      const int bin = (index - kReach + bins_) % bins_;
      profile_[bin] += sum_[index];
      weight_[bin] += weight;
    }
    for (int bin = 0; bin < bins_; ++bin) profile_[bin] /= weight_[bin];
    double energy = 0;
    for (int bin = 0; bin < bins_; ++bin) {
      const double step = profile_[bin + 1 == bins_ ? 0 : bin + 1] - profile_[bin];
      energy += step * step;
    }
    return energy * static_cast<double>(band.end - band.begin);
  }

  double circumference_;
  int bins_;
  std::vector<int> rows_;
  std::vector<float> levels_;  // bins_ levels of each chosen row, one row after the other
  std::vector<std::vector<Band>> scales_;
  std::vector<char> cut_;  // for each row, whether it begins a band
  std::vector<float> sum_;
  std::vector<double> coverage_, weight_, profile_;
};

// The rows' drift against each other: where the sent chart goes on from one row to the next (a
// block, a ramp, a checkerboard's square), each row is the one d rows above moved along by d
// times the lean. How far, to a small part of a pixel, the levels' own slope tells: moved by a
// whole number of pixels first, what is left of the move is the mismatch of the two rows over
// their slope. Rows a few apart find the lean, rows further apart measure it finely. It needs no
// upright edge, only rows that resemble their neighbours.
class Drifter {
 public:
  Drifter(std::span<const std::uint8_t> levels, const std::vector<int>& rows) {
    for (int row : rows) {
      const std::uint8_t* at = levels.data() + std::size_t{kGrabWidth} * row;
      levels_.insert(levels_.end(), at, at + kMeasuredPixels);
    }
    index_of_.assign(rows.empty() ? 0 : rows.back() + 1, -1);
    for (std::size_t i = 0; i < rows.size(); ++i) index_of_[rows[i]] = static_cast<int>(i);
    rows_ = rows;
  }

  struct Move {
    double pixels = 0;  // how far rows d apart are moved against each other
    double slope = 0;   // the levels' mean squared slope where they were compared
    long compared = 0;  // pixels compared
  };

  // How far the rows `d` below the chosen ones (those `use` keeps) lie moved along against them,
  // taken to be about `guess` pixels. Each row of a pair is moved half the part of a pixel, the
  // two ways, so that both are softened alike by reading between pixels.
  template <typename Use>
  Move Drift(int d, double guess, Use use) const {
    const double whole = std::floor(guess), half = (guess - whole) / 2;
    const int offset = static_cast<int>(whole);
    double mismatch = 0, slope = 0;
    long compared = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const int below = rows_[i] + d;
      if (!use(rows_[i]) || below >= static_cast<int>(index_of_.size()) || index_of_[below] < 0)
        continue;
      const std::uint8_t* a = levels_.data() + i * kMeasuredPixels;
      const std::uint8_t* b =
          levels_.data() + static_cast<std::size_t>(index_of_[below]) * kMeasuredPixels;
      // The upper row at x - half against the lower at x + whole + half, each read between
      // pixel k and k + 1, one pixel either side for the slope.
      const int first = std::max(2, 2 - offset),
                last = std::min(kMeasuredPixels - 3, kMeasuredPixels - 3 - offset);
      const auto at = [](const std::uint8_t* row, int k, double u) {
        return row[k] + u * (row[k + 1] - row[k]);
      };
      for (int x = first; x <= last; ++x) {
        // a(x - half) = a(x - 1 + (1 - half)); b(x + offset + half).
        const double upper = at(a, x - 1, 1 - half), lower = at(b, x + offset, half);
        const double g = 0.25 * (at(a, x, 1 - half) - at(a, x - 2, 1 - half) +
                                 at(b, x + offset + 1, half) - at(b, x + offset - 1, half));
        mismatch += (upper - lower) * g;
        slope += g * g;
      }
      compared += std::max(0, last - first + 1);
    }
    Move move;
    move.compared = compared;
    if (compared == 0 || slope <= 0) return move;
    move.pixels = guess + mismatch / slope;
    move.slope = slope / static_cast<double>(compared);
    return move;
  }

  // The lean, from the rows one apart up to `kFarthest` apart, each farther step guided by the
  // nearer; none when the rows show nothing along them to follow.
  template <typename Use>
  std::optional<double> Lean(double start, Use use, double& slope) const {
    double lean = start;
    slope = 0;
    for (int d = 1; d <= kFarthest; d *= 2)
      for (int pass = 0; pass < 3; ++pass) {
        const Move move = Drift(d, lean * d, use);
        if (move.compared == 0) return std::nullopt;
        lean = move.pixels / d;
        slope = move.slope;
        if (!std::isfinite(lean) || std::fabs(lean) > kMaxSlant) return std::nullopt;
      }
    return lean;
  }

  // Where to start: the whole number of pixels a row that makes neighbouring rows most alike;
  // `alike` tells how much more alike they are there than moved far apart (0 for rows that
  // have nothing to do with the row above them, near 1 for a chart that goes on row to row).
  double Start(double& alike) const {
    const auto unlike = [&](int shift) {
      double sum = 0;
      long count = 0;
      for (std::size_t i = 0; i < rows_.size(); ++i) {
        const int below = rows_[i] + 1;
        if (below >= static_cast<int>(index_of_.size()) || index_of_[below] < 0) continue;
        const std::uint8_t* a = levels_.data() + i * kMeasuredPixels;
        const std::uint8_t* b =
            levels_.data() + static_cast<std::size_t>(index_of_[below]) * kMeasuredPixels;
        for (int x = std::max(0, -shift); x < std::min(kMeasuredPixels, kMeasuredPixels - shift);
             ++x, ++count) {
          const double difference = a[x] - b[x + shift];
          sum += difference * difference;
        }
      }
      return count ? sum / static_cast<double>(count) : 0.0;
    };
    const int reach = static_cast<int>(kMaxSlant);
    double best = 0, least = unlike(-reach);
    for (int shift = -reach + 1; shift <= reach; ++shift)
      if (const double mean = unlike(shift); mean < least) {
        least = mean;
        best = shift;
      }
    const double apart = 0.5 * (unlike(-kFarApart) + unlike(kFarApart));
    alike = apart > 0 ? 1 - least / apart : 0;
    return best;
  }

  static constexpr int kFarApart = 40;  // pixels: rows moved this far are unlike
  static constexpr int kFarthest = 16;

 private:
  std::vector<std::uint8_t> levels_;  // kMeasuredPixels levels of each chosen row
  std::vector<int> rows_, index_of_;
};

// The top of a peak from samples around it: a least-squares parabola through the points in
// its upper part, which is symmetric in the lean whatever the shape of the features.
double PeakTop(const std::vector<double>& at, const std::vector<double>& value) {
  const auto best = std::max_element(value.begin(), value.end()) - value.begin();
  const double low = *std::min_element(value.begin(), value.end());
  const double cut = value[best] - 0.5 * (value[best] - low);
  std::size_t first = best, last = best;
  while (first > 0 && value[first - 1] >= cut) --first;
  while (last + 1 < value.size() && value[last + 1] >= cut) ++last;
  if (last - first < 2) return at[best];
  const double step = at[1] - at[0];
  // Fit in a frame centred on the best point, for a well-conditioned system.
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, t0 = 0, t1 = 0, t2 = 0;
  for (std::size_t i = first; i <= last; ++i) {
    const double u = (at[i] - at[best]) / step, v = value[i];
    s0 += 1, s1 += u, s2 += u * u, s3 += u * u * u, s4 += u * u * u * u;
    t0 += v, t1 += u * v, t2 += u * u * v;
  }
  // Normal equations for v = a + b u + c u^2, by Cramer's rule.
  const double det = s0 * (s2 * s4 - s3 * s3) - s1 * (s1 * s4 - s3 * s2) + s2 * (s1 * s3 - s2 * s2);
  if (det == 0) return at[best];
  const double b =
      (s0 * (t1 * s4 - s3 * t2) - t0 * (s1 * s4 - s3 * s2) + s2 * (s1 * t2 - t1 * s2)) / det;
  const double c =
      (s0 * (s2 * t2 - t1 * s3) - s1 * (s1 * t2 - t1 * s2) + t0 * (s1 * s3 - s2 * s2)) / det;
  if (c >= 0) return at[best];
  const double top = at[best] - b / (2 * c) * step;
  return top < at[first] || top > at[last] ? at[best] : top;
}

struct Search {
  std::vector<double> at, value;
  std::size_t best = 0;
};

Search Scan(Shearer& shearer, double centre, double reach, double step, int first, int last) {
  Search search;
  const int steps = static_cast<int>(std::lround(reach / step));
  for (int i = -steps; i <= steps; ++i) {
    search.at.push_back(centre + i * step);
    search.value.push_back(shearer.Sharpness(search.at.back(), first, last));
  }
  search.best = std::max_element(search.value.begin(), search.value.end()) - search.value.begin();
  return search;
}

// A scan that follows the peak when it lies beyond the window, so that its top is inside.
Search Climb(Shearer& shearer, double centre, double reach, double step, int first, int last) {
  Search search = Scan(shearer, centre, reach, step, first, last);
  for (int moves = 0; moves < 8; ++moves) {
    const bool low = search.best == 0, high = search.best + 1 == search.at.size();
    if (!low && !high) break;
    const double next = search.at[search.best] + (high ? reach : -reach);
    if (std::fabs(next) > kMaxSlant) break;
    search = Scan(shearer, next, reach, step, first, last);
  }
  return search;
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

std::string Format(const char* format, double first, double second = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, first, second);
  return text;
}

Slant Refuse(Slant result, std::string why) {
  result.why = std::move(why);
  return result;
}

// The highest local peak of the coarse search away from its best one.
std::size_t RunnerUp(const Search& coarse) {
  std::size_t found = coarse.best;
  for (std::size_t i = 1; i + 1 < coarse.at.size(); ++i) {
    if (std::fabs(coarse.at[i] - coarse.at[coarse.best]) <= kOwnPeak) continue;
    if (coarse.value[i] < coarse.value[i - 1] || coarse.value[i] < coarse.value[i + 1]) continue;
    if (found == coarse.best || coarse.value[i] > coarse.value[found]) found = i;
  }
  return found;
}

// The lean to a small part of a unit of the sweep delay, around where the coarse search found
// it: the small bands find the peak again in finer steps, then all bands find its top.
double Refine(Shearer& shearer, double coarse) {
  const Search middle = Climb(shearer, coarse, kMiddleReach, kMiddleStep, 0, kMiddleScales - 1);
  const Search fine =
      Climb(shearer, middle.at[middle.best], kFineReach, kFineStep, 0, shearer.Scales());
  return PeakTop(fine.at, fine.value);
}

std::string SilentRows(int silent) {
  if (silent == 0) return "";
  return "; " + std::to_string(silent) +
         " more repeat the row above them, as rows painted over a silent input do, and are left "
         "out";
}

// The sweep delay that makes the receiver's line the sender's, from the lean found.
Slant Advise(Slant result, double circumference) {
  // A row is two lines, a pixel eight samples: the sent line outlasts the received one by four
  // samples for every pixel of lean a row.
  const double received = circumference * kSamplesPerPixel;
  const double sent = received + 4.0 * result.pixels_per_row;
  result.ppm = (sent / received - 1.0) * 1e6;
  result.sweep_delay = std::lround(sent / kCardRate * kTimerHz / kTicksPerLine);
  if (result.sweep_delay < 1 || result.sweep_delay > 65535)
    return Refuse(result, "the line would need a sweep delay of " +
                              std::to_string(result.sweep_delay) + ", outside 1..65535");
  result.found = true;
  return result;
}

// Where the upright edges are too few or too faint to say, the rows' drift against each other
// may: when rows resemble the ones next to them, and every other band of rows drifts as the
// others do to a unit of the sweep delay. Otherwise the edges' reason stands, and the drift's.
Slant ByDrift(std::span<const std::uint8_t> levels, const ChosenRows& chosen, double circumference,
              int sweep_delay, Slant result, const std::string& why) {
  const Drifter drifter(levels, chosen.rows);
  double alike = 0, slope = 0, slope_half = 0;
  const double start = drifter.Start(alike);
  const auto band = [](int half) {
    return [half](int row) { return (row / kSmallestBand) % 2 == half; };
  };
  const std::optional<double> lean = drifter.Lean(
      start, [](int) { return true; }, slope);
  const std::optional<double> even = drifter.Lean(start, band(0), slope_half);
  const std::optional<double> odd = drifter.Lean(start, band(1), slope_half);
  const double unit = circumference * kSamplesPerPixel / sweep_delay / 4.0;
  if (alike < kLeastAlike || slope < kLeastSlope)
    return Refuse(result, why + Format("; nor are the rows alike enough to follow (%.0f %% more "
                                       "alike than rows moved apart)",
                                       100 * std::max(0.0, alike)));
  if (!lean || !even || !odd || std::fabs(*even - *odd) > unit)
    return Refuse(result, why + "; nor do the rows drift against each other as one");
  result.pixels_per_row = *lean;
  return Advise(result, circumference);
}

Slant Measure(std::span<const std::uint8_t> levels, int first, int last, int sweep_delay) {
  Slant result;
  const double circumference = LineCircumference(sweep_delay);
  const ChosenRows chosen = ChooseRows(levels, first, last);
  result.rows = static_cast<int>(chosen.rows.size());
  result.silent_rows = chosen.silent;
  if (result.rows == 0 && result.silent_rows == 0) return Refuse(result, "no picture to measure");
  if (result.rows < kFewestRows)
    return Refuse(result, "too little picture to measure: " + std::to_string(result.rows) +
                              " rows" + SilentRows(result.silent_rows));

  Shearer shearer(levels, chosen.rows, circumference);
  const Search coarse = Scan(shearer, 0.0, kMaxSlant, kCoarseStep, 0, 0);
  const double best = coarse.value[coarse.best], typical = Median(coarse.value);
  result.pixels_per_row = coarse.at[coarse.best];
  // What the sharpest lean gains over a typical one, as the one upright edge that would gain as
  // much in every row; and by what share.
  const double edge = std::sqrt(std::max(0.0, best - typical) / result.rows);
  const double rise = typical > 0 ? (best - typical) / typical : 0.0;
  if (edge < kWeakestEdge || rise < kLeastRise)
    return ByDrift(levels, chosen, circumference, sweep_delay, result,
                   Format("no upright feature strong enough to measure the slant by: the "
                          "sharpest lean, %+.2f pixels a row, gains as much as one upright "
                          "edge of %.1f grey levels",
                          result.pixels_per_row, edge) +
                       Format(" and stands %.0f %% above a typical lean", 100 * rise) +
                       SilentRows(result.silent_rows));
  if (coarse.best == 0 || coarse.best + 1 == coarse.at.size())
    return Refuse(result, Format("the sharpest lean, %+.2f pixels a row, is at the end of the "
                                 "search: the slant may be steeper",
                                 result.pixels_per_row));
  const std::size_t second = RunnerUp(coarse);
  if (second != coarse.best && coarse.value[second] - typical > kRival * (best - typical))
    return ByDrift(levels, chosen, circumference, sweep_delay, result,
                   Format("two leans fit almost as well, %+.2f and %+.2f pixels a row",
                          coarse.at[coarse.best], coarse.at[second]));

  result.pixels_per_row = Refine(shearer, coarse.at[coarse.best]);
  // Half the bands against the other half: if they part by a unit of the sweep delay, neither
  // is sure to one.
  std::vector<int> halves[2];
  for (int row : chosen.rows) halves[(row / kSmallestBand) % 2].push_back(row);
  double lean[2];
  for (int half = 0; half < 2; ++half) {
    Shearer part(levels, halves[half], circumference);
    lean[half] = Refine(part, coarse.at[coarse.best]);
  }
  // A row is two lines, a pixel eight samples: the sent line outlasts the received one by
  // four samples for every pixel of lean a row.
  const double received = circumference * kSamplesPerPixel;
  const double unit = received / sweep_delay / 4.0;  // pixels a row for one unit of delay
  if (std::fabs(lean[0] - lean[1]) > unit)
    return Refuse(result, Format("the rows do not agree on one lean: every other band of 16 rows "
                                 "leans %+.4f pixels a row, the others %+.4f",
                                 lean[0], lean[1]));

  return Advise(result, circumference);
}

}  // namespace

double LineCircumference(int sweep_delay) {
  const double samples = kTicksPerLine * sweep_delay / kTimerHz * kCardRate;
  return std::max(samples, static_cast<double>(kBlockSamples)) / kSamplesPerPixel;
}

Slant MeasureSlant(std::span<const std::uint8_t> grab, int sweep_delay) {
  if (grab.size() != kGrabBytes) return Refuse({}, "not a grab of 640 x 480 pixels");
  return Measure(grab, kFirstRow, kLastRow, sweep_delay);
}

Slant MeasureRows(std::span<const std::uint8_t> rows, int sweep_delay) {
  if (rows.empty() || rows.size() % kGrabWidth != 0) return Refuse({}, "not rows of 640 pixels");
  return Measure(rows, 0, static_cast<int>(rows.size() / kGrabWidth) - 1, sweep_delay);
}

}  // namespace grabslant
