// The tones the input actually carries: the frequency of every steady run of
// half-cycles, from interpolated zero crossings, gathered into a histogram;
// its lowest and highest well-filled tones are the two ends of the picture's
// scale, to compare with the configured bounds.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "platform/host/card/FaxBand.h"

namespace host {

struct ToneRange {
  bool Known = false;
  double LowHz = 0, HighHz = 0;
};

class ToneMeter {
 public:
  static constexpr int kHalfCycles = 8;  // measured together, as a few pixels are
  // A run counts when its longest half-cycle is within this of its shortest.
  static constexpr double kSteadiness = 1.1;
  static constexpr double kRecentDecay = 0.9;  // per span: the last few seconds count

  ToneMeter(double sample_rate, FaxBand band);

  void Take(const float* samples, std::size_t count);
  // Ages what the recent range is made of; called once a span.
  void EndSpan();
  ToneRange Recent() const { return Estimate(recent_); }
  ToneRange Whole() const { return Estimate(whole_); }

 private:
  void Crossing(std::size_t n, float previous, float sample);
  void Measure();
  ToneRange Estimate(const std::vector<double>& histogram) const;

  double sample_rate_;
  int first_bin_, last_bin_;  // the tones that can belong to the picture
  double index_ = 0;          // of the next sample
  float previous_ = 0;
  std::array<double, kHalfCycles + 1> crossings_{};
  int crossings_seen_ = 0;
  std::vector<double> recent_, whole_;  // runs by frequency, 1 Hz a bin
};

}  // namespace host
