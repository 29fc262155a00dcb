// Copies of one broadcast heard on several frequencies at once, made into one
// audio signal: at every sample each copy's phase step (its tone's frequency)
// counts by the copy's strength there, as the product of the sample and the
// one before it carries both, so a copy in a fade gives way to the others
// sample by sample. The copies arrive within a millisecond of each other (one
// sender, one path length), less than a pixel: they are taken as they come.
// The sum's phase steps drive a tone at the tones' place in the audio, at a
// steady level.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace host {

class Combiner {
 public:
  // copies: how many; rate: of their baseband; centre_hz: where the audio puts
  // 0 Hz; level: the audio tone's amplitude.
  Combiner(std::size_t copies, double rate, double centre_hz, double level);

  // Each copy's newest baseband samples (copies' blocks may differ by a
  // sample or so); appends the audio of the samples all copies have to out.
  void Feed(const std::vector<const std::vector<std::complex<float>>*>& blocks,
            std::vector<float>& out);
  // A copy whose tones sit this far off is brought back to the others.
  void SetOffset(std::size_t copy, double hz);
  // A copy counts (1) or not (0).
  void SetWeight(std::size_t copy, double weight) { weight_[copy] = weight; }
  // Of the samples so far, the share in which each copy was the strongest.
  std::vector<double> StrongestShares() const;

 private:
  std::vector<std::deque<std::complex<float>>> waiting_;
  std::vector<std::complex<float>> previous_;
  std::vector<std::complex<double>> back_;  // each copy's step that takes its offset out
  std::vector<double> weight_;
  std::vector<std::uint64_t> strongest_;
  std::uint64_t samples_ = 0;
  double rate_, level_;
  double step_;      // of the centre, radians a sample
  double phase_ = 0;
};

}  // namespace host
