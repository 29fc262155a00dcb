#include "platform/host/card/ToneMeter.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/host/card/SampleBlocks.h"

namespace host {

namespace {

constexpr double kEndShare = 0.01;   // of the runs: below the lowest tone, above the highest
constexpr double kToneWidthHz = 25;  // a tone's runs, noise and level edges aside
constexpr double kFewestRuns = 100;
// Of a span's runs, those beyond which the ends lie; and the fewest that show them.
constexpr double kSpanEndShare = 0.03;
constexpr std::size_t kFewestSpanRuns = 20;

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
      whole_(recent_.size(), 0.0),
      band_span_(band.Upper - band.Lower) {
  // A sender tuned off by half the band still shows both ends.
  const double margin = (band.Upper - band.Lower) / 2;
  const int top = static_cast<int>(recent_.size()) - 1;
  first_bin_ = std::clamp(static_cast<int>(band.Lower - margin), 1, top);
  last_bin_ = std::clamp(static_cast<int>(band.Upper + margin), first_bin_, top);
}

// Crossings are rare beside samples: they are found eight samples at a time
// from the signs, and only they take any work.
void ToneMeter::Take(const float* samples, std::size_t count) {
  bool negative = previous_ < 0;
  std::size_t n = 0;
  for (; n + 8 <= count; n += 8) {
    const unsigned signs = NegativeBits8(samples + n);
    for (unsigned changes = (signs ^ (signs << 1 | negative)) & 0xffu; changes != 0;
         changes &= changes - 1) {
      const std::size_t at = n + static_cast<std::size_t>(std::countr_zero(changes));
      Crossing(at, at > 0 ? samples[at - 1] : previous_, samples[at]);
    }
    negative = signs >> 7;
  }
  for (; n < count; ++n) {
    if (negative != (samples[n] < 0)) Crossing(n, n > 0 ? samples[n - 1] : previous_, samples[n]);
    negative = samples[n] < 0;
  }
  if (count > 0) previous_ = samples[count - 1];
  index_ += static_cast<double>(count);
}

// Between samples n - 1 and n of the block.
void ToneMeter::Crossing(std::size_t n, float previous, float sample) {
  const double time =
      index_ + static_cast<double>(n) - 1 + previous / static_cast<double>(previous - sample);
  crossings_[crossings_seen_++] = time;
  if (crossings_seen_ == kHalfCycles + 1) {
    Measure();
    crossings_[0] = crossings_[kHalfCycles];  // the next run starts where this one ends
    crossings_seen_ = 1;
  }
}

void ToneMeter::Measure() {
  double shortest = crossings_[1] - crossings_[0], longest = shortest;
  for (int k = 2; k <= kHalfCycles; ++k) {
    const double half_cycle = crossings_[k] - crossings_[k - 1];
    shortest = std::min(shortest, half_cycle);
    longest = std::max(longest, half_cycle);
  }
  if (longest > kMostUneven * shortest) return;
  const double first = crossings_[kHalfCycles / 2] - crossings_[0];
  const double second = crossings_[kHalfCycles] - crossings_[kHalfCycles / 2];
  if (std::fabs(first - second) > kHalvesAgree * (first + second) / 2) return;
  const double hz = kHalfCycles * sample_rate_ / (2 * (crossings_[kHalfCycles] - crossings_[0]));
  const auto bin = static_cast<std::size_t>(hz);
  // Only the tones that can belong to the picture are ever read.
  if (bin < static_cast<std::size_t>(first_bin_) || bin > static_cast<std::size_t>(last_bin_))
    return;
  span_bins_.push_back(static_cast<int>(bin));
}

void ToneMeter::EndSpan() {
  ++spans_uncounted_;
  if (span_bins_.size() >= kFewestSpanRuns) {
    std::vector<int> sorted = span_bins_;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double share) {
      return sorted[static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1))];
    };
    if (at(1 - kSpanEndShare) - at(kSpanEndShare) >= kBothEndsShare * band_span_) {
      for (int bin = first_bin_; bin <= last_bin_; ++bin) recent_[bin] *= kRecentDecay;
      for (int bin : span_bins_) recent_[bin] += 1, whole_[bin] += 1;
      spans_uncounted_ = 0;
    }
  }
  span_bins_.clear();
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
