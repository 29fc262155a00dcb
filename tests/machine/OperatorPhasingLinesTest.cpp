// How few phasing lines the operator takes for phasing: a run of the fewest
// after a start tone is phasing (the chart after it goes to the top), one
// line fewer is a chart's first rows that happen to hold a bar like the pulse.
// Through the operator's own door: what the card hears, and the keys typed.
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
// The sender's line, and the block the receiver reads of each of its lines
// (which start on the sender's), in samples.
constexpr std::uint64_t kLine = 5000, kBlock = 4972, kSpan = 497;
constexpr int kToneLines = 10, kChartLines = 30;

// A start tone (the 300 Hz alternation), `phasing` lines of the pulse at the
// line start, then chart lines of a sine across the line; in Hz at sample n.
double Sent(std::uint64_t n, int phasing) {
  const std::uint64_t line = n / kLine, within = n % kLine;
  if (line < kToneLines) return (n * 2 * 300 / 10000) % 2 ? 2300 : 1500;
  if (line < static_cast<std::uint64_t>(kToneLines + phasing))
    return within < kLine / 20 ? 2300 : 1500;
  return 1900 + 400 * std::sin(2 * std::numbers::pi * static_cast<double>(within) / 720);
}

// The keys typed, each with the receiver's line at whose end it was there.
std::vector<std::pair<int, char>> Typed(int phasing) {
  const std::uint64_t count = (kToneLines + phasing + kChartLines) * kLine;
  std::vector<std::uint8_t> card(count);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 4.0);
  double phase = 0;
  for (std::uint64_t n = 0; n < count; ++n) {
    card[n] = static_cast<std::uint8_t>(
        std::clamp(std::lround(128 + 90 * std::sin(phase) + noise(random)), 0L, 255L));
    phase += 2 * std::numbers::pi * Sent(n, phasing) / kRate;
  }
  pc::Machine machine(pc::ClockKind::kFast, 200000);
  host::Operator listener(machine, {1500, 2300}, {2026, 12, 24, 12, 0, 0});
  std::vector<std::pair<int, char>> typed;
  for (std::uint64_t begin = 0; begin + kBlock <= count; begin += kLine) {
    for (std::uint64_t at = begin; at < begin + kBlock; at += kSpan) {
      const std::size_t size = std::min(kSpan, begin + kBlock - at);
      listener.Hear({at, card.data() + at, size, at == begin, at + size == begin + kBlock, kRate});
    }
    while (machine.keyboard().KeyAvailable())
      typed.emplace_back(static_cast<int>(begin / kLine),
                         static_cast<char>(machine.keyboard().ReadKey() & 0xFF));
  }
  return typed;
}

TEST(OperatorPhasingLinesTest, TheFewestPhasingLinesArePhasingAndOneFewerIsNot) {
  // The start tone is heard to its end in line 10, where the phasing begins.
  const int fewest = host::Operator::kLeastPhasingLines;
  using Keys = std::vector<std::pair<int, char>>;
  EXPECT_EQ(Typed(fewest), (Keys{{10, 'c'}, {10 + fewest, 'p'}}));
  EXPECT_EQ(Typed(fewest - 1), (Keys{{10, 'c'}}));
}

}  // namespace
