// Sample-rate conversion of mono float audio with libsoxr, in pieces: the same
// input in the same pieces always gives the same output.
#pragma once

#include <cstddef>
#include <vector>

struct soxr;

namespace host {

class Resampler {
 public:
  Resampler(double input_rate, double output_rate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  double InputRate() const { return input_rate_; }
  double OutputRate() const { return output_rate_; }
  // Appends to out what the input gives so far.
  void Process(const float* in, std::size_t count, std::vector<float>& out);
  // The input has ended: appends what the filter still holds.
  void Flush(std::vector<float>& out);

 private:
  double input_rate_;
  double output_rate_;
  soxr* soxr_ = nullptr;
  std::vector<float> piece_;
};

// Full scale -1.0 .. +1.0 onto 0 .. 255, silence at 128, clipped.
unsigned char ToUnsigned8(float sample);

}  // namespace host
