#include "tools/grabslant/slant.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace grabslant {
namespace {

constexpr double kTimerHz = 1193182.0;
constexpr double kCardRate = 10000.0;
constexpr int kTicksPerLine = 10;
constexpr double kCoarseStep = 0.008;  // under a pixel of lean over half the picture's height
constexpr double kFineStep = 0.0002;
constexpr int kFineSteps = 50;  // each side of the coarse best
// A feature must stand this many grey levels above its neighbour in the straightened
// columns, and make them this much sharper than a typical shear does.
constexpr double kMinEdgeLevels = 2.0;
constexpr double kMinProminence = 1.5;

// Rows that were never painted: the background with at most the grid's dots on it.
bool IsBlankRow(const std::uint8_t* row) {
  for (int x = 0; x < kLinePixels; ++x)
    if (row[x] != 0 && !(x % 20 == 0 && row[x] == 15)) return false;
  return true;
}

class Shearer {
 public:
  Shearer(std::span<const std::uint8_t> grab, double circumference)
      : grab_(grab),
        circumference_(circumference),
        bins_(static_cast<int>(std::ceil(circumference))),
        sum_(bins_),
        weight_(bins_),
        profile_(bins_) {
    for (int row = kFirstRow; row <= kLastRow; ++row)
      if (!IsBlankRow(RowAt(row))) rows_.push_back(row);
    double total = 0;
    for (int row : rows_) total += row;
    centre_ = rows_.empty() ? 0 : total / static_cast<double>(rows_.size());
  }

  bool HasPicture() const { return rows_.size() >= 16; }

  // The columns' mean levels with every row moved back by its lean, at whole-pixel bins;
  // each pixel is shared between the two bins it falls across, so the result moves smoothly
  // with the shear.
  const std::vector<double>& Straighten(double slant) {
    std::fill(sum_.begin(), sum_.end(), 0.0);
    std::fill(weight_.begin(), weight_.end(), 0.0);
    for (int row : rows_) {
      double start = std::fmod(-slant * (row - centre_), circumference_);
      if (start < 0) start += circumference_;
      const std::uint8_t* levels = RowAt(row);
      for (int x = 0; x < kLinePixels; ++x) {
        double at = start + x;
        if (at >= circumference_) at -= circumference_;
        const int bin = static_cast<int>(at);
        const double right = at - bin;
        const int next = bin + 1 == bins_ ? 0 : bin + 1;
        sum_[bin] += (1 - right) * levels[x];
        weight_[bin] += 1 - right;
        sum_[next] += right * levels[x];
        weight_[next] += right;
      }
    }
    const double enough = 0.25 * static_cast<double>(rows_.size());
    for (int bin = 0; bin < bins_; ++bin)
      profile_[bin] = weight_[bin] >= enough ? sum_[bin] / weight_[bin] : -1.0;
    return profile_;
  }

  // How sharp the straightened columns are: the energy of their steps.
  double Sharpness(double slant) {
    Straighten(slant);
    double energy = 0;
    ForEachStep([&](double step) { energy += step * step; });
    return energy;
  }

  double StrongestStep(double slant) {
    Straighten(slant);
    double strongest = 0;
    ForEachStep([&](double step) { strongest = std::max(strongest, std::fabs(step)); });
    return strongest;
  }

 private:
  const std::uint8_t* RowAt(int row) const {
    return grab_.data() + static_cast<std::size_t>(row) * kGrabWidth;
  }

  template <typename Visit>
  void ForEachStep(Visit visit) const {
    for (int bin = 0; bin < bins_; ++bin) {
      const int next = bin + 1 == bins_ ? 0 : bin + 1;
      if (profile_[bin] >= 0 && profile_[next] >= 0) visit(profile_[next] - profile_[bin]);
    }
  }

  std::span<const std::uint8_t> grab_;
  double circumference_;
  int bins_;
  std::vector<int> rows_;
  double centre_ = 0;
  std::vector<double> sum_, weight_, profile_;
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
  // Fit in a frame centred on the best point, for a well-conditioned system.
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, t0 = 0, t1 = 0, t2 = 0;
  for (std::size_t i = first; i <= last; ++i) {
    const double u = (at[i] - at[best]) / kFineStep, v = value[i];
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
  const double top = at[best] - b / (2 * c) * kFineStep;
  return top < at[first] || top > at[last] ? at[best] : top;
}

}  // namespace

double LineCircumference(int sweep_delay) {
  const double samples = kTicksPerLine * sweep_delay / kTimerHz * kCardRate;
  return std::max(samples, static_cast<double>(kBlockSamples)) / kSamplesPerPixel;
}

Slant MeasureSlant(std::span<const std::uint8_t> grab, int sweep_delay) {
  Slant result;
  if (grab.size() != kGrabBytes) {
    result.why = "not a grab of 640 x 480 pixels";
    return result;
  }
  const double circumference = LineCircumference(sweep_delay);
  Shearer shearer(grab, circumference);
  if (!shearer.HasPicture()) {
    result.why = "no picture in the grab";
    return result;
  }

  std::vector<double> coarse;
  const int coarse_steps = static_cast<int>(std::lround(kMaxSlant / kCoarseStep));
  for (int step = -coarse_steps; step <= coarse_steps; ++step)
    coarse.push_back(shearer.Sharpness(step * kCoarseStep));
  const auto best = std::max_element(coarse.begin(), coarse.end()) - coarse.begin();
  std::vector<double> sorted = coarse;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double typical = sorted[sorted.size() / 2];
  const double coarse_slant = (best - coarse_steps) * kCoarseStep;
  if (!(coarse[best] > kMinProminence * typical) ||
      shearer.StrongestStep(coarse_slant) < kMinEdgeLevels) {
    result.why = "no upright feature strong enough to measure the slant by";
    return result;
  }
  if (best == 0 || best + 1 == static_cast<long>(coarse.size())) {
    result.why = "the slant is steeper than 2 pixels a row";
    return result;
  }

  std::vector<double> at, sharpness;
  for (int step = -kFineSteps; step <= kFineSteps; ++step) {
    at.push_back(coarse_slant + step * kFineStep);
    sharpness.push_back(shearer.Sharpness(at.back()));
  }
  result.pixels_per_row = PeakTop(at, sharpness);

  // A row is two lines, a pixel eight samples: the sent line outlasts the received one by
  // four samples for every pixel of lean a row.
  const double received = circumference * kSamplesPerPixel;
  const double sent = received + 4.0 * result.pixels_per_row;
  result.ppm = (sent / received - 1.0) * 1e6;
  result.sweep_delay = std::lround(sent / kCardRate * kTimerHz / kTicksPerLine);
  if (result.sweep_delay < 1 || result.sweep_delay > 65535) {
    result.why = "the line would need a sweep delay of " + std::to_string(result.sweep_delay) +
                 ", outside 1..65535";
    return result;
  }
  result.found = true;
  return result;
}

}  // namespace grabslant
