#include "platform/host/audio/Resampler.h"

#include <soxr.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace host {

Resampler::Resampler(double input_rate, double output_rate) {
  Create(input_rate, output_rate, false);
}

Resampler Resampler::Variable(double ratio, double largest_ratio) {
  Resampler resampler;
  if (ratio >= 2) resampler.ahead_ = std::make_unique<Resampler>(ratio, 1);
  // libsoxr takes the largest ratio it will be asked for as the rates it is made with.
  resampler.Create(largest_ratio / resampler.AheadRatio(), 1, true);
  resampler.SetRatio(ratio);
  return resampler;
}

void Resampler::Create(double input_rate, double output_rate, bool variable) {
  input_rate_ = input_rate;
  output_rate_ = output_rate;
  variable_ = variable;
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, variable ? SOXR_VR : 0);
  soxr_ = soxr_create(input_rate, output_rate, 1, &error, &io, &quality, nullptr);
  if (error) {
    // Only impossible rates get here; the callers check theirs.
    std::fprintf(stderr, "resampler: %s (%.1f Hz to %.1f Hz)\n", error, input_rate, output_rate);
    std::exit(70);
  }
  piece_.resize(4096);
}

Resampler::Resampler(Resampler&& other) noexcept
    : input_rate_(other.input_rate_),
      output_rate_(other.output_rate_),
      variable_(other.variable_),
      ratio_(other.ratio_),
      soxr_(std::exchange(other.soxr_, nullptr)),
      piece_(std::move(other.piece_)),
      ahead_(std::move(other.ahead_)),
      between_(std::move(other.between_)) {}

Resampler::~Resampler() {
  if (soxr_) soxr_delete(soxr_);
}

void Resampler::Process(const float* in, std::size_t count, std::vector<float>& out) {
  if (!ahead_) return ProcessHere(in, count, out);
  between_.clear();
  ahead_->Process(in, count, between_);
  ProcessHere(between_.data(), between_.size(), out);
}

void Resampler::ProcessHere(const float* in, std::size_t count, std::vector<float>& out) {
  while (count > 0) {
    std::size_t used = 0, made = 0;
    soxr_process(soxr_, in, count, &used, piece_.data(), piece_.size(), &made);
    out.insert(out.end(), piece_.begin(), piece_.begin() + static_cast<std::ptrdiff_t>(made));
    in += used;
    count -= used;
    if (used == 0 && made == 0) break;
  }
}

void Resampler::Flush(std::vector<float>& out) {
  if (ahead_) {
    between_.clear();
    ahead_->Flush(between_);
    ProcessHere(between_.data(), between_.size(), out);
  }
  for (;;) {
    std::size_t made = 0;
    soxr_process(soxr_, nullptr, 0, nullptr, piece_.data(), piece_.size(), &made);
    if (made == 0) break;
    out.insert(out.end(), piece_.begin(), piece_.begin() + static_cast<std::ptrdiff_t>(made));
  }
}

std::size_t Resampler::Process(const float* in, std::size_t count, float* out, std::size_t room,
                               std::size_t& made) {
  std::size_t used = 0;
  made = 0;
  while (made < room) {
    std::size_t took = 0, gave = 0;
    soxr_process(soxr_, in ? in + used : nullptr, count - used, &took, out + made, room - made,
                 &gave);
    used += took;
    made += gave;
    if (gave == 0 && (took == 0 || used == count)) break;  // wants more input, or is empty
  }
  return used;
}

void Resampler::SetRatio(double ratio) {
  ratio /= AheadRatio();
  if (!variable_ || ratio == ratio_) return;
  ratio_ = ratio;
  soxr_set_io_ratio(soxr_, ratio, 0);
}

void Resampler::Reset() {
  if (ahead_) ahead_->Reset();
  soxr_clear(soxr_);
  if (variable_) soxr_set_io_ratio(soxr_, ratio_, 0);
}

unsigned char ToUnsigned8(float sample) {
  if (!(sample == sample)) return 128;  // NaN
  // Rounds halves away from zero, as lround does, without a libm call per sample;
  // clamping first also keeps infinities and huge values out of the conversion.
  const double level = 127.5 + 127.5 * static_cast<double>(sample);
  if (level <= 0) return 0;
  if (level >= 255) return 255;
  const int whole = static_cast<int>(level);  // level > 0: truncation is the floor
  return static_cast<unsigned char>(whole + (level - whole >= 0.5 ? 1 : 0));
}

#if defined(__SSE2__)

namespace {

// ToUnsigned8 in two lanes: NaN made silence, the level clamped, and rounded by
// truncating level + 0.5. That sum is exact, or rounds only where it has passed
// a power of two and so the half anyway; the levels just below 0.5 come from
// floats near -1 and are multiples of 2^-25.
__m128i Levels(const float* two) {
  const __m128d samples =
      _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(two))));
  const __m128d half_scale = _mm_set1_pd(127.5);
  __m128d level = _mm_add_pd(half_scale, _mm_mul_pd(half_scale, samples));
  const __m128d number = _mm_cmpeq_pd(level, level);
  level = _mm_or_pd(_mm_and_pd(number, level), _mm_andnot_pd(number, half_scale));
  level = _mm_min_pd(_mm_max_pd(level, _mm_setzero_pd()), _mm_set1_pd(255));
  return _mm_cvttpd_epi32(_mm_add_pd(level, _mm_set1_pd(0.5)));
}

}  // namespace

#endif

void ToUnsigned8(const float* samples, std::size_t count, unsigned char* out) {
  std::size_t n = 0;
#if defined(__SSE2__)
  for (; n + 8 <= count; n += 8) {
    const __m128i low = _mm_unpacklo_epi64(Levels(samples + n), Levels(samples + n + 2));
    const __m128i high = _mm_unpacklo_epi64(Levels(samples + n + 4), Levels(samples + n + 6));
    const __m128i shorts = _mm_packs_epi32(low, high);  // 0..255 all through
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), _mm_packus_epi16(shorts, shorts));
  }
#endif
  for (; n < count; ++n) out[n] = ToUnsigned8(samples[n]);
}

}  // namespace host
