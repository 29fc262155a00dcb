// What the operator types, heard through the card's blocks of a receiver that
// is already phased: the start tone clears, the chart goes to the top, and
// nothing else is typed, even when a busy host lets one line start late.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "platform/host/operator/Operator.h"
#include "platform/pc/Machine.h"

namespace {

constexpr double kRate = 10000;
// The receiver's line and the block it reads of it, in samples.
constexpr std::uint64_t kLine = 5000, kBlock = 4972, kSpan = 497;
constexpr int kToneLines = 10, kPhasingLines = 60, kChartLines = 40;

// 5 s of start tone, 30 s of phasing with the pulse at the start of each
// 5000-sample line, then chart lines of a sine across the line; about 25 dB.
std::vector<std::uint8_t> Broadcast() {
  const std::uint64_t count = (kToneLines + kPhasingLines + kChartLines) * kLine;
  std::vector<std::uint8_t> samples(count);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 4.0);
  double phase = 0;
  for (std::uint64_t n = 0; n < count; ++n) {
    const std::uint64_t line = n / kLine, within = n % kLine;
    double hz;
    if (line < kToneLines)
      hz = (n * 2 * 300 / 10000) % 2 ? 2300 : 1500;
    else if (line < kToneLines + kPhasingLines)
      hz = within < kLine / 20 ? 2300 : 1500;
    else
      hz = 1900 + 400 * std::sin(2 * std::numbers::pi * static_cast<double>(within) / 720);
    const double x = 128 + 90 * std::sin(phase) + noise(random);
    samples[n] = static_cast<std::uint8_t>(std::clamp(std::lround(x), 0L, 255L));
    phase += 2 * std::numbers::pi * hz / kRate;
  }
  return samples;
}

// The keys typed, with the receiver's line at whose end each came. The
// receiver's lines start on the sender's, except the one `late` that starts
// `lateness` samples after its beat, as a receiver woken late does.
std::vector<std::pair<std::uint64_t, char>> Typed(std::uint64_t late, std::uint64_t lateness) {
  static const std::vector<std::uint8_t> samples = Broadcast();
  pc::Machine machine(pc::ClockKind::kFast, 200000);
  host::Operator listener(machine, {1500, 2300}, {2026, 12, 24, 12, 0, 0});
  std::vector<std::pair<std::uint64_t, char>> typed;
  for (std::uint64_t line = 0; (line + 1) * kLine <= samples.size(); ++line) {
    const std::uint64_t first = line * kLine + (line == late ? lateness : 0);
    const std::uint64_t end = first + kBlock;
    for (std::uint64_t at = first; at < end; at += kSpan) {
      const std::uint64_t count = std::min(kSpan, end - at);
      listener.Hear({at, samples.data() + at, count, at == first, at + count == end, kRate});
    }
    while (machine.keyboard().KeyAvailable())
      typed.emplace_back(line, static_cast<char>(machine.keyboard().ReadKey() & 0xFF));
  }
  return typed;
}

TEST(OperatorHandsTest, APhasedReceiverGetsOnlyTheClearAndTheTop) {
  // Lines 0-9 carry the start tone, heard to its end in line 10; the chart's
  // first line is line 70, and the operator sees that it has no pulse when it ends.
  const std::vector<std::pair<std::uint64_t, char>> expected = {{10, 'c'}, {70, 'p'}};
  struct Case {
    const char* Name;
    std::uint64_t Late, Lateness;
  };
  for (const Case c : {Case{"on time", 0, 0}, Case{"one line 2 ms late mid-phasing", 40, 20},
                       Case{"one line 4 ms late before the chart", 66, 40},
                       Case{"the line before the chart 4 ms late", 69, 40}}) {
    EXPECT_EQ(Typed(c.Late, c.Lateness), expected) << c.Name;
  }
}

}  // namespace
