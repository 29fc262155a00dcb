// Frequency measurements on rendered tones, from zero crossings, independent of the generator.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace faxgen_test {

// Sample times where the signal changes sign, placed by linear interpolation.
inline std::vector<double> ZeroCrossings(std::span<const float> x, std::size_t begin,
                                         std::size_t end) {
  std::vector<double> times;
  for (std::size_t i = begin + 1; i < end && i < x.size(); ++i)
    if ((x[i - 1] < 0.0f) != (x[i] < 0.0f))
      times.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
  return times;
}

// Mean frequency between the first and the last crossing within [begin, end).
inline double MeanFrequency(std::span<const float> x, std::size_t begin, std::size_t end,
                            double rate) {
  const std::vector<double> c = ZeroCrossings(x, begin, end);
  if (c.size() < 3) return 0.0;
  return rate * static_cast<double>(c.size() - 1) / (2.0 * (c.back() - c.front()));
}

// Mean frequency over the seconds [from, to) of the recording.
inline double FrequencyBetween(std::span<const float> x, double from, double to, double rate) {
  return MeanFrequency(x, static_cast<std::size_t>(std::lround(from * rate)),
                       static_cast<std::size_t>(std::lround(to * rate)), rate);
}

// Crossing times where the tone moves between the bands below and above split_hz, judged by the
// half-period on either side of each crossing.
inline std::vector<double> BandChanges(std::span<const float> x, double rate, double split_hz) {
  const std::vector<double> c = ZeroCrossings(x, 0, x.size());
  std::vector<double> changes;
  for (std::size_t k = 2; k < c.size(); ++k) {
    const bool before_high = rate / (2.0 * (c[k - 1] - c[k - 2])) > split_hz;
    const bool after_high = rate / (2.0 * (c[k] - c[k - 1])) > split_hz;
    if (before_high != after_high) changes.push_back(c[k - 1]);
  }
  return changes;
}

}  // namespace faxgen_test
