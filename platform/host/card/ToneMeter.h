// The tones the input actually carries: the frequency of every steady run of
// half-cycles, from interpolated zero crossings, gathered into a histogram;
// its lowest and highest well-filled tones are the two ends of the picture's
// scale, to compare with the configured bounds. Only spans that hold both
// ends of the scale count: a span of the chart with no black in it, or the
// stop tone's, would tell a wrong end. A run is steady when its two halves
// agree: a steady carrier beside the signal ripples each half-cycle, but
// hardly what a half of the run lasts.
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
  static constexpr int kHalfCycles = 16;  // measured together, as a few pixels are
  // A run counts when its halves last within this share of each other, and
  // no half-cycle is more than kMostUneven times another (noise).
  static constexpr double kHalvesAgree = 0.04;
  static constexpr double kMostUneven = 1.8;
  // A span counts when its runs reach this share of the band apart.
  static constexpr double kBothEndsShare = 0.6;
  // Per span counted: the last few seconds of the chart count. The recent
  // range is known until this many spans (two minutes) have passed with none
  // counted: a chart's white margin at its foot, and its stop tone, leave the
  // chart's own range in place.
  static constexpr double kRecentDecay = 0.9;
  static constexpr int kSpansRecentKept = 240;

  ToneMeter(double sample_rate, FaxBand band);

  void Take(const float* samples, std::size_t count);
  // Ages what the recent range is made of; called once a span.
  void EndSpan();
  ToneRange Recent() const {
    return spans_uncounted_ < kSpansRecentKept ? Estimate(recent_) : ToneRange{};
  }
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
  std::vector<int> span_bins_;          // of the runs of this span
  int spans_uncounted_ = 0;             // since the last span that counted
  double band_span_;
};

}  // namespace host
