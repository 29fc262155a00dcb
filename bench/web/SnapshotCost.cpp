// What the web view's snapshot costs the machine thread: a publish compares
// every row of the VGA with the snapshot's copy and takes the rows that
// differ. Timed here for one row changed (the receiver paints a row a
// second) and for a whole screen (a clear), beside what a turn with nothing
// changed costs.
//
//   bench_web_snapshot
#include <chrono>
#include <cstdio>

#include "platform/host/web/ScreenSnapshot.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Change>
double MicrosPerPublish(host::ScreenSnapshot& snapshot, pc::Vga& vga, int rounds, Change change) {
  double total = 0;
  for (int round = 0; round < rounds; ++round) {
    change(round);
    const auto start = Clock::now();
    snapshot.Publish(vga, start);
    total += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }
  return total / rounds;
}

}  // namespace

int main() {
  pc::Vga vga;
  host::ScreenSnapshot snapshot;
  snapshot.Publish(vga, Clock::now());
  const double same = MicrosPerPublish(snapshot, vga, 100000, [](int) {});
  const double row = MicrosPerPublish(snapshot, vga, 5000, [&](int round) {
    for (int x = 0; x < 640; ++x) vga.SetPixel(x, round % 480, static_cast<std::uint8_t>(round));
  });
  const double screen = MicrosPerPublish(snapshot, vga, 2000, [&](int round) {
    std::uint8_t* pixels = vga.MutablePixels();
    for (int i = 0; i < 640 * 480; ++i) pixels[i] = static_cast<std::uint8_t>(round + i) & 15;
  });
  std::printf(
      "snapshot publish, machine thread: nothing changed %.3f us, one row %.1f us, "
      "whole screen %.1f us\n",
      same, row, screen);
  std::printf(
      "a row a second: %.4f %% of a core; at the most (ten whole screens a second): "
      "%.3f %%\n",
      row / 1e4, 10 * screen / 1e4);
  return 0;
}
