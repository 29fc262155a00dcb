// What the operator types, heard through the card's blocks. A receiver that
// is already phased gets the clear and the top and nothing else, even when a
// busy host lets one line start late or the sender's line start comes a
// little early. A receiver whose line clock follows the keys, as the
// receiver's does, is phased, and a start tone that ends while a nudge runs
// ends the nudge before it clears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/operator/Operator.h"
#include "platform/host/operator/ReceiverFacts.h"
#include "platform/pc/Machine.h"

namespace {

constexpr double kRate = 10000;
// The receiver's line and the block it reads of it, in samples.
constexpr std::uint64_t kLine = 5000, kBlock = 4972, kSpan = 497;
constexpr int kToneLines = 10, kPhasingLines = 60, kChartLines = 40;
constexpr char kBackspace = 8;

// What the sender sends at sample n, in Hz.
using Sending = std::function<double(std::uint64_t)>;

double Alternation(std::uint64_t n) {
  return (n * 2 * 300 / 10000) % 2 ? 2300 : 1500;
}
double PhasingLine(std::uint64_t within) {
  return within < kLine / 20 ? 2300 : 1500;
}
double ChartLine(std::uint64_t within) {
  return 1900 + 400 * std::sin(2 * std::numbers::pi * static_cast<double>(within) / 720);
}

// 5 s of start tone, 30 s of phasing with the pulse at the start of each
// 5000-sample line, then chart lines of a sine across the line.
Sending Broadcast() {
  return [](std::uint64_t n) {
    const std::uint64_t line = n / kLine, within = n % kLine;
    if (line < kToneLines) return Alternation(n);
    if (line < kToneLines + kPhasingLines) return PhasingLine(within);
    return ChartLine(within);
  };
}

// The card's 8-bit samples of what is sent, at about 25 dB.
std::vector<std::uint8_t> Card(const Sending& hz, std::uint64_t count) {
  std::vector<std::uint8_t> samples(count);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 4.0);
  double phase = 0;
  for (std::uint64_t n = 0; n < count; ++n) {
    const double x = 128 + 90 * std::sin(phase) + noise(random);
    samples[n] = static_cast<std::uint8_t>(std::clamp(std::lround(x), 0L, 255L));
    phase += 2 * std::numbers::pi * hz(n) / kRate;
  }
  return samples;
}

// The receiver's line clock as its keys move it: a line waits ten ticks (and
// a digit's more) from the tick it began on; Backspace restarts the timer as
// the block ends, at the nudge's divisor or back at the sweep delay's; c waits
// for the next tick and ten more after it. The sweep delay is 59659.
class ReceiverLineClock {
 public:
  // The next line's start, from this one's and the key taken at its block's end.
  double Next(double start, int key) {
    const double tick = nudging_ ? kNudgeTick : kTick;
    const double block_end = start + kBlock;
    if (key == kBackspace) {
      nudging_ = armed_;
      armed_ = !armed_;
      return block_end + (nudging_ ? kNudgeTick : kTick);
    }
    if (key == 'c') return start + (2 * host::receiver::kNormalTicksPerLine - 1) * tick;
    const int digit = key >= '1' && key <= '9' ? key - '0' : 0;
    return start + (host::receiver::kNormalTicksPerLine + digit) * tick;
  }

 private:
  static constexpr double kTick = 59659 / host::receiver::kTimerHz * kRate;
  static constexpr double kNudgeTick =
      host::receiver::kNudgeDivisor / host::receiver::kTimerHz * kRate;
  bool nudging_ = false, armed_ = true;
};

struct Keys {
  std::vector<std::pair<std::uint64_t, char>> Typed;  // the receiver's line at whose end, the key
  std::vector<double> Starts;                         // of the receiver's lines
};

// Lines of a receiver that keeps its own time and types nothing, started late.
struct Lateness {
  std::uint64_t Line = 0, Samples = 0;  // one line late, as a receiver woken late
  std::uint64_t From = 0, Later = 0;    // all lines from this one on
};

// The receiver's lines start on the sender's 5000-sample lines (and its
// blocks are read in the DSP's spans), but for those `lateness` puts later;
// or, with a line clock, where the keys typed put them, from 0.
Keys Typed(const Sending& sending, std::uint64_t count, const Lateness& lateness = {},
           ReceiverLineClock* clock = nullptr, std::vector<std::string>* acts = nullptr) {
  const std::vector<std::uint8_t> samples = Card(sending, count);
  pc::Machine machine(pc::ClockKind::kFast, 200000);
  host::Operator listener(machine, {1500, 2300}, {2026, 12, 24, 12, 0, 0});
  Keys keys;
  double start = 0;
  for (std::uint64_t line = 0;; ++line) {
    const std::uint64_t begin =
        clock ? static_cast<std::uint64_t>(std::lround(start))
              : line * kLine + (line == lateness.Line ? lateness.Samples : 0) +
                    (lateness.From > 0 && line >= lateness.From ? lateness.Later : 0);
    const std::uint64_t end = begin + kBlock;
    if (end > samples.size()) break;
    for (std::uint64_t at = begin; at < end; at += kSpan) {
      const std::uint64_t count = std::min(kSpan, end - at);
      listener.Hear({at, samples.data() + at, count, at == begin, at + count == end, kRate});
    }
    keys.Starts.push_back(static_cast<double>(begin));
    // Keys typed within one line count as the last one.
    int key = 0;
    while (machine.keyboard().KeyAvailable()) {
      key = machine.keyboard().ReadKey() & 0xFF;
      keys.Typed.emplace_back(line, static_cast<char>(key));
    }
    std::fprintf(stderr, "line %lu begin %lu key %d %s\n", (unsigned long)line,
                 (unsigned long)begin, key, listener.Readout().c_str());
    if (clock) start = clock->Next(start, key);
  }
  if (acts)
    for (const host::OperatorAct& act : listener.Acts()) acts->push_back(act.What);
  return keys;
}

TEST(OperatorHandsTest, APhasedReceiverGetsOnlyTheClearAndTheTop) {
  // Lines 0-9 carry the start tone, heard to its end in line 10; the chart's
  // first line is line 70, and the operator sees that it has no pulse when it ends.
  const std::vector<std::pair<std::uint64_t, char>> expected = {{10, 'c'}, {70, 'p'}};
  constexpr std::uint64_t kCount = (kToneLines + kPhasingLines + kChartLines) * kLine;
  struct Case {
    const char* Name;
    Lateness Late;
  };
  for (const Case c : {Case{"on time", {}}, Case{"one line 2 ms late mid-phasing", {40, 20}},
                       Case{"one line 4 ms late before the chart", {66, 40}},
                       Case{"the line before the chart 4 ms late", {69, 40}},
                       // The sender's line start then lies further before the
                       // receiver's than phased (1.5 px), but within what is
                       // left alone once phased (2 px).
                       Case{"every line 1.4 ms late from mid-phasing", {0, 0, 40, 14}}}) {
    EXPECT_EQ(Typed(Broadcast(), kCount, c.Late).Typed, expected) << c.Name;
  }
}

// The fewest phasing lines it phases on: a run of exactly that many before
// the chart is phasing, and the chart goes to the top after it; one line
// fewer is no phasing at all, and the chart is left where it is.
TEST(OperatorHandsTest, PhasesOnTheFewestPhasingLinesAndNoFewer) {
  for (const int phasing :
       {host::Operator::kLeastPhasingLines, host::Operator::kLeastPhasingLines - 1}) {
    SCOPED_TRACE(phasing);
    const Sending sending = [phasing](std::uint64_t n) {
      const std::uint64_t line = n / kLine, within = n % kLine;
      if (line < kToneLines) return Alternation(n);
      if (line < static_cast<std::uint64_t>(kToneLines + phasing)) return PhasingLine(within);
      return ChartLine(within);
    };
    std::vector<std::string> acts;
    const Keys keys = Typed(sending, (kToneLines + phasing + 20) * kLine, {}, nullptr, &acts);
    const auto top = std::find_if(keys.Typed.begin(), keys.Typed.end(),
                                  [](const auto& typed) { return typed.second == 'p'; });
    const bool phased = std::any_of(acts.begin(), acts.end(), [](const std::string& act) {
      return act.starts_with("phased by");
    });
    if (phasing == host::Operator::kLeastPhasingLines) {
      ASSERT_NE(top, keys.Typed.end());
      EXPECT_EQ(top->first, static_cast<std::uint64_t>(kToneLines + phasing));
      EXPECT_TRUE(phased);
    } else {
      EXPECT_EQ(top, keys.Typed.end());
      EXPECT_FALSE(phased);
    }
  }
}

// Broadcasts whose lines start `offset` samples into the receiver's lines
// (which start at 0): a start tone, phasing lines, and chart lines, or a
// second broadcast after the first phasing where asked.
struct Sender {
  std::uint64_t Offset;
  int FirstPhasing, SecondPhasing = 0;  // lines; no second broadcast with none
  std::uint64_t ChartStart() const {
    const int lines = kToneLines + FirstPhasing + (SecondPhasing ? kToneLines + SecondPhasing : 0);
    return static_cast<std::uint64_t>(lines) * kLine + Offset;
  }
  Sending Sends() const {
    return [*this](std::uint64_t n) {
      // Counted from the sender's first line start, one line early.
      const std::uint64_t s = n + kLine - Offset;
      const long line = static_cast<long>(s / kLine) - 1;
      const std::uint64_t within = s % kLine;
      long phasing = FirstPhasing;
      if (SecondPhasing > 0 && line >= kToneLines + FirstPhasing) {
        if (line < 2 * kToneLines + FirstPhasing) return Alternation(n);
        phasing = kToneLines + FirstPhasing + SecondPhasing;
      }
      if (line < kToneLines) return Alternation(n);
      if (line < kToneLines + phasing) return PhasingLine(within);
      return ChartLine(within);
    };
  }
};

// How far a line start is from the sender's, in samples.
double Off(double start, const Sender& sender) {
  const double off = std::fmod(static_cast<double>(sender.Offset) - start + 100.0 * kLine, kLine);
  return std::min(off, kLine - off);
}

struct FollowedCase {
  const char* Name;
  Sender Sends;
};

void PrintTo(const FollowedCase& c, std::ostream* out) {
  *out << c.Name << ": the sender's line start " << c.Sends.Offset << " samples in, "
       << c.Sends.FirstPhasing << " phasing lines";
}

class FollowedTest : public ::testing::TestWithParam<FollowedCase> {};

// The keys move the receiver's line start onto the sender's (within 1.5 px),
// the chart's first line is the one p is typed after, and no nudge is left
// running; from as few as 8 phasing lines when the way there is short.
TEST_P(FollowedTest, ThePhasedLineStartIsTheSenders) {
  const FollowedCase& c = GetParam();
  ReceiverLineClock clock;
  const Keys keys = Typed(c.Sends.Sends(), c.Sends.ChartStart() + kChartLines * kLine, {}, &clock);
  EXPECT_LE(Off(keys.Starts.back(), c.Sends), host::Operator::kPhasedWithin);
  ASSERT_FALSE(keys.Typed.empty());
  EXPECT_EQ(keys.Typed.front().second, 'c');
  const auto top = std::find_if(keys.Typed.begin(), keys.Typed.end(),
                                [](const auto& typed) { return typed.second == 'p'; });
  ASSERT_NE(top, keys.Typed.end());
  EXPECT_NEAR(keys.Starts[top->first], static_cast<double>(c.Sends.ChartStart()),
              host::Operator::kPhasedWithin);
  EXPECT_EQ(std::count_if(keys.Typed.begin(), keys.Typed.end(),
                          [](const auto& typed) { return typed.second == kBackspace; }) %
                2,
            0)
      << "a nudge left running";
}

INSTANTIATE_TEST_SUITE_P(Senders, FollowedTest,
                         ::testing::Values(FollowedCase{"Stations", {1234, 60}},
                                           FollowedCase{"FldigisTwentyLines", {3810, 20}},
                                           FollowedCase{"TheFewestPhasingLines", {958, 8}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A start tone that ends while a nudge runs: Backspace first, so that the
// line clock runs at its own rate again when the screen is cleared.
TEST(OperatorHandsTest, AStartToneEndingDuringANudgeEndsTheNudgeFirst) {
  const Sender sender{597, 5, kPhasingLines};
  ReceiverLineClock clock;
  const Keys keys = Typed(sender.Sends(), sender.ChartStart() + kChartLines * kLine, {}, &clock);
  std::vector<std::pair<std::uint64_t, char>> clears;
  for (const auto& typed : keys.Typed)
    if (typed.second == 'c') clears.push_back(typed);
  ASSERT_EQ(clears.size(), 2u);
  int backspaces = 0;
  for (const auto& [line, key] : keys.Typed)
    if (key == kBackspace && line + 1 < clears[1].first) ++backspaces;
  // The first phasing was left with a nudge running.
  ASSERT_EQ(backspaces % 2, 1) << "no nudge ran when the second start tone ended";
  const auto clear = std::find(keys.Typed.begin(), keys.Typed.end(), clears[1]);
  ASSERT_NE(clear, keys.Typed.begin());
  EXPECT_EQ(*(clear - 1), std::make_pair(clears[1].first - 1, kBackspace));
}

}  // namespace
