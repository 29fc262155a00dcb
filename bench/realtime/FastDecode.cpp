// The real-time factor of the receiver on the fast clock: a ten-minute
// recording (or the one given) received from start to end with no window,
// beside the time libsoxr alone takes to read and resample the same file.
//
//   bench_realtime_fast [recording]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/realtime/RunReceiver.h"
#include "platform/host/audio/Resampler.h"
#include "platform/host/audio/SoundFile.h"

namespace {

// Reads and resamples the whole file as the card would (first channel, 10000 Hz).
double SecondsToResample(const std::string& path, double& duration, std::size_t& made) {
  const auto start = std::chrono::steady_clock::now();
  host::SoundFile file;
  std::string reason;
  if (!file.Open(path, reason)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
    std::exit(1);
  }
  host::Resampler resampler(file.Rate(), 10000);
  std::vector<float> in, out;
  std::size_t frames = 0;
  made = 0;
  while (file.Read(4096, in) > 0) {
    frames += in.size();
    out.clear();
    resampler.Process(in.data(), in.size(), out);
    made += out.size();
  }
  out.clear();
  resampler.Flush(out);
  made += out.size();
  duration = static_cast<double>(frames) / file.Rate();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  bench::Scratch scratch;
  const std::string recording = argc > 1 ? std::filesystem::absolute(argv[1]).string()
                                         : bench::MakeRecording("ten-minutes.wav", 600);
  double duration = 0;
  std::size_t made = 0;
  const double soxr_seconds = SecondsToResample(recording, duration, made);
  const bench::RunFigures run = bench::RunReceiver(
      {{"SKYRX_AUDIO", recording}, {"SKYRX_CLOCK", "fast"}, {"SKYRX_DISPLAY", "none"}});
  if (run.Status != 0) {
    std::fprintf(stderr, "skyrx ended with status %d\n", run.Status);
    return 1;
  }
  std::printf("recording                 %.1f s of audio\n", duration);
  std::printf("receiver, fast clock      %.3f s wall, %.3f s CPU: %.0f x real time\n",
              run.WallSeconds, run.UserSeconds + run.SystemSeconds, duration / run.WallSeconds);
  std::printf(
      "libsoxr alone (read and resample to 10000 Hz, %zu samples)  %.3f s: %.0f x real time\n",
      made, soxr_seconds, duration / soxr_seconds);
  return 0;
}
