// Sample-rate conversion of mono float audio with libsoxr, in pieces: the same
// input in the same pieces always gives the same output. A fixed resampler
// converts a recording's rate; a variable one follows a live device whose true
// rate is only known as it goes, at the ratio it is told.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct soxr;

namespace host {

class Resampler {
 public:
  Resampler(double input_rate, double output_rate);
  // Variable rate: input frames per output sample start at `ratio` and may be
  // set anywhere up to `largest_ratio`. A ratio of 2 or more is first brought
  // near 1 by a fixed conversion: libsoxr's variable-rate filter costs some
  // nine times its fixed one a frame, so it had better see few of them.
  static Resampler Variable(double ratio, double largest_ratio);
  ~Resampler();
  Resampler(Resampler&& other) noexcept;
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  double InputRate() const { return input_rate_; }
  double OutputRate() const { return output_rate_; }
  // Appends to out what the input gives so far.
  void Process(const float* in, std::size_t count, std::vector<float>& out);
  // The input has ended: appends what the filter still holds.
  void Flush(std::vector<float>& out);
  // Fixed rate only: the same straight into room samples at out, without a
  // copy: as much of the input as that room takes. Returns the input frames used; made is what
  // was written. Flushing, in == nullptr: made is 0 once the filter is empty.
  std::size_t Process(const float* in, std::size_t count, float* out, std::size_t room,
                      std::size_t& made);
  // Variable rate only: the input frames per output sample from now on.
  void SetRatio(double ratio);
  // Forgets the signal so far; the next input starts afresh.
  void Reset();

 private:
  Resampler() = default;
  void Create(double input_rate, double output_rate, bool variable);
  void ProcessHere(const float* in, std::size_t count, std::vector<float>& out);
  // Input frames per output frame of the fixed stage ahead; 1 without one.
  double AheadRatio() const { return ahead_ ? ahead_->input_rate_ / ahead_->output_rate_ : 1; }

  double input_rate_ = 0;
  double output_rate_ = 0;
  bool variable_ = false;
  double ratio_ = 0;
  soxr* soxr_ = nullptr;
  std::vector<float> piece_;
  // A variable resampler's fixed stage ahead of it, and what that stage gave;
  // the ratios set are then of the stage's output.
  std::unique_ptr<Resampler> ahead_;
  std::vector<float> between_;
};

// Full scale -1.0 .. +1.0 onto 0 .. 255, silence at 128, clipped.
unsigned char ToUnsigned8(float sample);
// The same for count samples, four at a time.
void ToUnsigned8(const float* samples, std::size_t count, unsigned char* out);

}  // namespace host
