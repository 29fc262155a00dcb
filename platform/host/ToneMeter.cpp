#include "platform/host/ToneMeter.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {

constexpr double kEndShare = 0.01;   // of the runs: below the lowest tone, above the highest
constexpr double kToneWidthHz = 25;  // a tone's runs, noise and level edges aside
constexpr double kFewestRuns = 100;

// Where the histogram's weight reaches share of total, counted from first on.
int BinAtShare(const std::vector<double>& histogram, int first, int last, double share,
               double total) {
  double sum = 0;
  for (int bin = first; bin <= last; ++bin) {
    sum += histogram[bin];
    if (sum >= share * total) return bin;
  }
  return last;
}

// The median frequency of the weight between two bins, within a bin by interpolation.
double Median(const std::vector<double>& histogram, int first, int last) {
  double total = 0;
  for (int bin = first; bin <= last; ++bin) total += histogram[bin];
  double sum = 0;
  for (int bin = first; bin <= last; ++bin) {
    if (histogram[bin] > 0 && sum + histogram[bin] >= total / 2)
      return bin + (total / 2 - sum) / histogram[bin];
    sum += histogram[bin];
  }
  return last + 1;
}

}  // namespace

ToneMeter::ToneMeter(double sample_rate, FaxBand band)
    : sample_rate_(sample_rate),
      recent_(static_cast<std::size_t>(sample_rate / 2), 0.0),
      whole_(recent_.size(), 0.0) {
  // A sender tuned off by half the band still shows both ends.
  const double margin = (band.Upper - band.Lower) / 2;
  const int top = static_cast<int>(recent_.size()) - 1;
  first_bin_ = std::clamp(static_cast<int>(band.Lower - margin), 1, top);
  last_bin_ = std::clamp(static_cast<int>(band.Upper + margin), first_bin_, top);
}

void ToneMeter::Take(const float* samples, std::size_t count) {
  float previous = previous_;
  for (std::size_t n = 0; n < count; ++n) {
    const float sample = samples[n];
    if ((previous < 0) != (sample < 0)) {
      const double time =
          index_ + static_cast<double>(n) - 1 + previous / static_cast<double>(previous - sample);
      crossings_[crossings_seen_++] = time;
      if (crossings_seen_ == kHalfCycles + 1) {
        Measure();
        crossings_[0] = crossings_[kHalfCycles];  // the next run starts where this one ends
        crossings_seen_ = 1;
      }
    }
    previous = sample;
  }
  previous_ = previous;
  index_ += static_cast<double>(count);
}

void ToneMeter::Measure() {
  double shortest = crossings_[1] - crossings_[0], longest = shortest;
  for (int k = 2; k <= kHalfCycles; ++k) {
    const double half_cycle = crossings_[k] - crossings_[k - 1];
    shortest = std::min(shortest, half_cycle);
    longest = std::max(longest, half_cycle);
  }
  if (longest > kSteadiness * shortest) return;
  const double hz = kHalfCycles * sample_rate_ / (2 * (crossings_[kHalfCycles] - crossings_[0]));
  const auto bin = static_cast<std::size_t>(hz);
  if (bin >= recent_.size()) return;
  recent_[bin] += 1;
  whole_[bin] += 1;
}

void ToneMeter::EndSpan() {
  for (double& runs : recent_) runs *= kRecentDecay;
}

ToneRange ToneMeter::Estimate(const std::vector<double>& histogram) const {
  double total = 0;
  for (int bin = first_bin_; bin <= last_bin_; ++bin) total += histogram[bin];
  if (total < kFewestRuns) return {};
  // The ends of the scale are the outermost tones with a share of the runs of
  // their own; a few stray runs beyond them do not count.
  const int low = BinAtShare(histogram, first_bin_, last_bin_, kEndShare, total);
  const int high = BinAtShare(histogram, first_bin_, last_bin_, 1 - kEndShare, total);
  const int width = static_cast<int>(kToneWidthHz);
  return {true, Median(histogram, low, std::min(low + width, last_bin_)),
          Median(histogram, std::max(high - width, first_bin_), high)};
}

}  // namespace host
