#include "platform/host/operator/PhasingPulse.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace host {

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// The pulse is a twentieth of the line at the stations that send 5 %.
constexpr double kPulseShare = 0.05;
// A phasing line: its background near one bound, the pulse's box nearly all
// of the other colour, and hardly any of it elsewhere.
constexpr double kLeastBackground = 0.5;
constexpr double kLeastInside = 0.75;
constexpr double kMostOutside = 0.04;
// How far from the box's edge a half-way crossing is looked for, in samples.
constexpr int kEdgeSearch = 16;
// A steady stretch: this many samples, nearly all in the band on one side of
// its middle (the 300 Hz alternation swings every 17 samples).
constexpr long kSteadySamples = 48;
constexpr double kSteadyShare = 0.85;
constexpr double kSteadyRawShare = 0.65;
constexpr double kMostFarShare = 0.1;
constexpr double kLeastInBand = 0.3, kMostInBand = 1.5;
// Samples either side of each in the smoothing, and the farthest from the band's middle it takes
// in.
constexpr long kSmoothing = 4;
constexpr float kClickLimit = 2.0f;

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// The block's places laid on a circular line: what lies past the block is unheard.
class CircularLine {
 public:
  CircularLine(std::span<const float> places, int length) : places_(places), length_(length) {}
  int Length() const { return length_; }
  double At(long k) const {
    const long at = ((k % length_) + length_) % length_;
    return at < static_cast<long>(places_.size()) ? places_[at] : kNone;
  }
  double Wrap(double x) const {
    const double wrapped = std::fmod(x, length_);
    return wrapped < 0 ? wrapped + length_ : wrapped;
  }

 private:
  std::span<const float> places_;
  int length_;
};

// The half-way crossing between k - 1 and k nearest to near (rising: towards
// the pulse), interpolated; NaN when there is none among heard samples.
double FindEdge(const CircularLine& line, int polarity, double middle, long near, bool rising) {
  double best = kNone, best_distance = kEdgeSearch + 1;
  for (long k = near - kEdgeSearch; k <= near + kEdgeSearch; ++k) {
    const double a = polarity * line.At(k - 1), b = polarity * line.At(k);
    if (std::isnan(a) || std::isnan(b)) continue;
    if (rising ? !(a < middle && b >= middle) : !(a >= middle && b < middle)) continue;
    const double x = (k - 1) + (middle - a) / (b - a);
    if (std::fabs(x - near) < best_distance) best = x, best_distance = std::fabs(x - near);
  }
  return std::isnan(best) ? kNone : line.Wrap(best);
}

// The places smoothed over a few samples, those far outside the band (a
// click, or a tone below it) left out: noise scatters single samples, the
// pulse's edges stay where they were (the average is centred).
std::vector<float> Smoothed(std::span<const float> places) {
  std::vector<float> smoothed(places.size(), std::numeric_limits<float>::quiet_NaN());
  const long size = static_cast<long>(places.size());
  for (long k = 0; k < size; ++k) {
    if (std::isnan(places[k])) continue;
    double sum = 0;
    int count = 0;
    for (long j = std::max(0L, k - kSmoothing); j <= std::min(size - 1, k + kSmoothing); ++j)
      if (std::fabs(places[j]) <= kClickLimit) sum += places[j], ++count;
    if (count > 0) smoothed[k] = static_cast<float>(sum / count);
  }
  return smoothed;
}

}  // namespace

PhasingReading ReadPhasingLine(std::span<const float> raw, double line_samples) {
  const std::vector<float> kept = Smoothed(raw);
  const std::span<const float> places(kept);
  PhasingReading reading;
  reading.Leading = reading.Trailing = kNone;
  const int length = std::max(static_cast<int>(places.size()), static_cast<int>(line_samples));
  const int width = static_cast<int>(std::lround(line_samples * kPulseShare));
  std::vector<double> heard;
  for (float place : places)
    if (!std::isnan(place)) heard.push_back(place);
  if (width < 4 || heard.size() < 0.8 * places.size()) return reading;
  const double background = Median(heard);
  if (std::fabs(background) < kLeastBackground) return reading;
  const int polarity = background < 0 ? 1 : -1;

  // Where a box of the pulse's width holds most of the other colour.
  const CircularLine line(places, length);
  std::vector<int> toward(2 * length + 1, 0), seen(2 * length + 1, 0);
  for (long k = 0; k < 2 * length; ++k) {
    const double v = line.At(k);
    const bool heard_here = !std::isnan(v);
    toward[k + 1] = toward[k] + (heard_here && polarity * v > 0);
    seen[k + 1] = seen[k] + heard_here;
  }
  int best = 0, best_score = std::numeric_limits<int>::min();
  for (int p = 0; p < length; ++p) {
    const int in = toward[p + width] - toward[p], all = seen[p + width] - seen[p];
    const int score = 2 * in - all;
    if (score > best_score) best = p, best_score = score;
  }
  const int inside = toward[best + width] - toward[best];
  const int inside_heard = seen[best + width] - seen[best];
  const int outside = toward[length] - inside;
  const int outside_heard = seen[length] - inside_heard;
  if (inside_heard < width / 2 || inside < kLeastInside * inside_heard ||
      outside > kMostOutside * outside_heard)
    return reading;

  std::vector<double> pulse;
  for (int k = best; k < best + width; ++k)
    if (!std::isnan(line.At(k))) pulse.push_back(polarity * line.At(k));
  const double middle = (Median(pulse) + polarity * background) / 2;
  reading.Phasing = true;
  reading.Polarity = polarity;
  // The edges where the samples themselves cross, when the line is clean
  // enough to show a single crossing there.
  const CircularLine samples(raw, length);
  reading.Leading = FindEdge(samples, polarity, middle, best, true);
  reading.Trailing = FindEdge(samples, polarity, middle, best + width, false);
  if (std::isnan(reading.Leading)) reading.Leading = FindEdge(line, polarity, middle, best, true);
  if (std::isnan(reading.Trailing))
    reading.Trailing = FindEdge(line, polarity, middle, best + width, false);
  return reading;
}

double ShareTowards(std::span<const float> raw, double line_samples, double from, double width,
                    int polarity) {
  const std::vector<float> smoothed = Smoothed(raw);
  const int length = std::max(static_cast<int>(raw.size()), static_cast<int>(line_samples));
  const CircularLine line(smoothed, length);
  int toward = 0, heard = 0;
  for (long k = std::lround(from); k < std::lround(from + width); ++k) {
    const double v = line.At(k);
    if (std::isnan(v)) continue;
    ++heard;
    toward += polarity * v > 0;
  }
  if (heard < width / 2) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(toward) / heard;
}

std::optional<long> FindPhasingStart(std::span<const float> raw, long from, long to) {
  // Smoothed, a click does not break the stretch; the samples themselves must
  // still lie mostly on its side, where noise (smoothed, a slow wander) does not.
  const std::vector<float> smoothed = Smoothed(raw);
  const long size = static_cast<long>(raw.size());
  from = std::max(from, 0L);
  // The last stretch that fits begins kSteadySamples before the end.
  to = std::min(to, size - kSteadySamples + 1);
  // +1 or -1 for a sample in the band on that side, 0 for any other.
  auto side = [](float v) {
    if (std::isnan(v) || std::fabs(v) < kLeastInBand || std::fabs(v) > kMostInBand) return 0;
    return v > 0 ? 1 : -1;
  };
  if (from >= to) return std::nullopt;
  // Of the stretch from k on: smoothed and raw samples on each side.
  // and raw samples far outside the band, as a tone below it gives them.
  int upper = 0, lower = 0, raw_upper = 0, raw_lower = 0, far = 0;
  auto count = [&](long k, int by) {
    const int s = side(smoothed[k]), r = side(raw[k]);
    (s > 0 ? upper : lower) += s != 0 ? by : 0;
    (r > 0 ? raw_upper : raw_lower) += r != 0 ? by : 0;
    far += std::fabs(raw[k]) > kClickLimit ? by : 0;
  };
  for (long k = from; k < from + kSteadySamples; ++k) count(k, 1);
  const int least = static_cast<int>(std::ceil(kSteadyShare * kSteadySamples));
  const int least_raw = static_cast<int>(std::ceil(kSteadyRawShare * kSteadySamples));
  const int most_far = static_cast<int>(kMostFarShare * kSteadySamples);
  for (long k = from; k < to; ++k) {
    const int first = side(smoothed[k]);
    if (far <= most_far && ((first > 0 && upper >= least && raw_upper >= least_raw) ||
                            (first < 0 && lower >= least && raw_lower >= least_raw)))
      return k;
    // Slide the stretch on by one, while there is a sample to take in.
    if (k + kSteadySamples >= size) break;
    count(k, -1);
    count(k + kSteadySamples, 1);
  }
  return std::nullopt;
}

void SenderLineGrid::Add(double line_start) {
  starts_.push_back(line_start);
  if (starts_.size() > kLinesKept) starts_.pop_front();
  Fit();
}

void SenderLineGrid::Clear() {
  starts_.clear();
  fitted_ = false;
}

// Least squares over the line numbers, the worst stray dropped until none is
// left. The period is fitted once the lines span enough of them to carry it
// far ahead; a sender's clock is off by parts per million, so a period
// further off than a thousandth is noise, and the nominal one serves.
void SenderLineGrid::Fit() {
  fitted_ = false;
  if (starts_.size() < kLinesNeeded) return;
  const double reference = starts_.back();
  std::vector<double> numbers, starts;
  for (double start : starts_) {
    numbers.push_back(std::round((start - reference) / nominal_));
    starts.push_back(start - reference);
  }
  while (numbers.size() >= kLinesNeeded) {
    const double n = static_cast<double>(numbers.size());
    double mean_j = 0, mean_s = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i)
      mean_j += numbers[i] / n, mean_s += starts[i] / n;
    double sjj = 0, sjs = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      sjj += (numbers[i] - mean_j) * (numbers[i] - mean_j);
      sjs += (numbers[i] - mean_j) * (starts[i] - mean_s);
    }
    const double fitted = sjj > 0 ? sjs / sjj : nominal_;
    const bool long_enough = numbers.back() - numbers.front() >= kLinesForPeriod;
    const double period =
        long_enough && std::fabs(fitted / nominal_ - 1) <= kLargestClockError ? fitted : nominal_;
    const double at_zero = mean_s - period * mean_j;
    std::size_t worst = 0;
    double worst_off = 0, squares = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const double off = std::fabs(starts[i] - (at_zero + period * numbers[i]));
      squares += off * off;
      if (off > worst_off) worst = i, worst_off = off;
    }
    // A stray stands out of the others' spread, or is plainly too far off.
    const double others = std::sqrt((squares - worst_off * worst_off) / (n - 1));
    if (worst_off <= kStray && worst_off <= std::max(kLeastStray, kStraySpreads * others)) {
      first_ = reference + at_zero;
      period_ = period;
      span_ = numbers.back() - numbers.front();
      spread_ = std::sqrt(squares / n);
      fitted_ = true;
      return;
    }
    numbers.erase(numbers.begin() + static_cast<long>(worst));
    starts.erase(starts.begin() + static_cast<long>(worst));
  }
}

double SenderLineGrid::NextStartFrom(double index) const {
  return first_ + std::ceil((index - first_) / period_) * period_;
}

long SenderLineGrid::LineNumber(double start) const {
  return std::lround((start - first_) / period_);
}

}  // namespace host
