// The CPU share the receiver takes on the real clock while it paints: a 20 s
// run on a recording with no window (or with one, when asked and a display is
// there), measured from the kernel's account of the child process.
//
//   bench_realtime_cpu [seconds] [window]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/realtime/RunReceiver.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  const bool window = argc > 2 && std::string(argv[2]) == "window";
  bench::Scratch scratch;
  const std::string recording = bench::MakeRecording("sweep.wav", seconds + 5);
  const bench::RunFigures run =
      bench::RunReceiver({{"SKYRX_AUDIO", recording},
                          {"SKYRX_CLOCK", "real"},
                          {"SKYRX_DISPLAY", window ? "window" : "none"},
                          {"SKYRX_KEYS", std::to_string(seconds) + ":Esc"}});
  if (run.Status != 0) {
    std::fprintf(stderr, "skyrx ended with status %d\n", run.Status);
    return 1;
  }
  const double cpu = run.UserSeconds + run.SystemSeconds;
  std::printf("real clock, %s: %.2f s wall, %.3f s user + %.3f s system = %.2f %% of one core\n",
              window ? "window" : "no window", run.WallSeconds, run.UserSeconds, run.SystemSeconds,
              100.0 * cpu / run.WallSeconds);
  return 0;
}
