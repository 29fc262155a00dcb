// Reads a recording with libsndfile and resamples its first channel to the
// card's 10000 samples a second with libsoxr, in the pieces and at the quality
// the receiver's own resampler uses, and does nothing else with the samples.
// Nothing the receiver does to a recording can take less time than this.
//
//   bench_floor recording
#include <sndfile.h>
#include <soxr.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr double kCardRate = 10000;
constexpr std::size_t kPieceFrames = 4096;  // as the receiver reads a recording

// Resamples all of `count` samples, as many output pieces as it takes.
std::size_t Resample(soxr_t soxr, const float* in, std::size_t count, std::vector<float>& out) {
  std::size_t made_total = 0;
  for (;;) {
    std::size_t used = 0, made = 0;
    soxr_process(soxr, in, count, &used, out.data(), out.size(), &made);
    made_total += made;
    in += used;
    count -= used;
    if (count == 0 || (used == 0 && made == 0)) return made_total;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_floor recording\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  SF_INFO info{};
  SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
  if (!file) {
    std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
    return 1;
  }
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_t soxr = soxr_create(info.samplerate, kCardRate, 1, &error, &io, &quality, nullptr);
  if (error) {
    std::fprintf(stderr, "soxr: %s\n", error);
    return 1;
  }
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<float> frames(kPieceFrames * channels), first(kPieceFrames), out(4096);
  std::size_t made = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(file, frames.data(), kPieceFrames);
    if (got <= 0) break;
    const float* mono = frames.data();
    if (channels > 1) {
      for (sf_count_t frame = 0; frame < got; ++frame) first[frame] = frames[frame * channels];
      mono = first.data();
    }
    made += Resample(soxr, mono, static_cast<std::size_t>(got), out);
  }
  for (;;) {  // what the filter still holds
    std::size_t flushed = 0;
    soxr_process(soxr, nullptr, 0, nullptr, out.data(), out.size(), &flushed);
    if (flushed == 0) break;
    made += flushed;
  }
  soxr_delete(soxr);
  sf_close(file);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f s of audio at %d Hz, %zu samples at 10000 Hz, %.4f s\n",
              static_cast<double>(info.frames) / info.samplerate, info.samplerate, made, seconds);
  return 0;
}
