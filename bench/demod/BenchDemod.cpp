// How long DemodulateLine takes per received line, on a signal like a real
// reception: a fax tone whose frequency follows a picture, with noise on it.
// The line period it has to fit into is about half a second.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "common/CaptureBuffers.h"
#include "common/ReceiverConfig.h"
#include "demod/Demod.h"
#include "platform/pc/Machine.h"
#include "platform/pc/Pc.h"

namespace {

constexpr int SampleRate = 10000;
// At 10000 samples a second this is 4972 samples. It serves only as the base of the percentage
// printed last.
constexpr double LinePeriodMicroseconds = 497200;  // one capture block

// A continuous tone, phase kept across lines, frequency swept by a picture of
// diagonal bands and a few hard edges, plus Gaussian noise.
std::vector<std::uint8_t> MakeSignal(int Lines) {
  std::vector<std::uint8_t> Signal(static_cast<std::size_t>(Lines) * BlockSamples);
  // The fixed seed gives the same noise on each run, so timings of two runs compare on equal
  // input.
  std::mt19937 Random(1234);
  std::normal_distribution<double> Noise(0.0, 6.0);
  double Phase = 0;
  std::size_t At = 0;
  for (int Line = 0; Line < Lines; ++Line) {
    for (int K = 0; K < BlockSamples; ++K) {
      const double Column = K / 8.0;
      // The bands are 90 columns wide and move 1.5 columns left with each line, so their pattern
      // repeats after 60 lines.
      double Brightness = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * (Column / 90 + Line / 60.0));
      // The bars are 12 columns wide, repeat every 200 columns and move one column left a line.
      // Full brightness puts them at 2300 Hz.
      if (static_cast<int>(Column + Line) % 200 < 12) Brightness = 1;  // black bars
      const double Frequency = 1500 + 800 * Brightness;
      // Adding up the phase lets the frequency change without a jump in the wave. At 2300 Hz a
      // sample advances it by 0.23 of a turn.
      Phase += 2 * std::numbers::pi * Frequency / SampleRate;
      const double Value = 128 + 90 * std::sin(Phase) + Noise(Random);
      // The tone alone spans 38 to 218. The clamp stops a rare large noise value from wrapping
      // round in the 8-bit cast.
      Signal[At++] = static_cast<std::uint8_t>(std::clamp(std::lround(Value), 0L, 255L));
    }
  }
  return Signal;
}

}  // namespace

int main(int argc, char** argv) {
  const int Lines = argc > 1 ? std::atoi(argv[1]) : 4000;
  // Text that is not a number becomes 0 in atoi and is turned away here too.
  if (Lines < 2) {
    std::fprintf(stderr, "usage: bench_demod [lines, at least 2]\n");
    return 1;
  }

  pc::InstallMachine(std::make_unique<pc::Machine>(pc::ClockKind::kFast, 200000));
  // The band is set before the tables are built and matches the 1500 to 2300 Hz the signal sweeps.
  Config.LowFrequency = 1500;
  Config.HighFrequency = 2300;

  const auto TablesStart = std::chrono::steady_clock::now();
  BuildDemodulationTables();
  const auto TablesEnd = std::chrono::steady_clock::now();

  DemodBuffer = GetDmaMem(CaptureBufferSize);
  std::uint8_t* Buffer = FarBytes(DemodBuffer);
  // 128 is the level the tone swings around. The loop below overwrites only the first BlockSamples
  // bytes.
  std::memset(Buffer, 128, CaptureBufferSize);

  std::uint8_t LineA[640] = {};
  std::uint8_t LineB[640] = {};
  ReceiveState State{};
  State.Row = 1;
  State.LastRow = 479;
  State.LineA = LineA;
  State.LineB = LineB;
  State.TicksPerLine = 10;
  State.FrequencySpan = Config.HighFrequency - Config.LowFrequency;

  // The whole signal is made beforehand, and each block is copied in before the clock starts, so
  // neither counts towards a line's time.
  const std::vector<std::uint8_t> Signal = MakeSignal(Lines);

  std::vector<double> Times;
  Times.reserve(Lines);
  long LevelSum = 0;
  for (int Line = 0; Line < Lines; ++Line) {
    std::memcpy(Buffer, Signal.data() + static_cast<std::size_t>(Line) * BlockSamples,
                BlockSamples);
    State.Column = 0;
    const auto Start = std::chrono::steady_clock::now();
    DemodulateLine(State);
    const auto End = std::chrono::steady_clock::now();
    Times.push_back(std::chrono::duration<double, std::micro>(End - Start).count());
    // This must read LinePhase before it flips below, as it names the buffer of the line just
    // received. The mean level shows whether the decoded picture stayed the same between runs.
    for (int X = 0; X < 621; ++X) LevelSum += State.LinePhase == 0 ? LineA[X] : LineB[X];

    // The receive loop's bookkeeping after a line.
    if (State.LinePhase == 0) {
      // Two lines share a row, so Row advances only after phase 1. It wraps from 479 to 1 after
      // 958 lines.
      State.LinePhase = 1;
    } else {
      State.LinePhase = 0;
      if (++State.Row > State.LastRow) State.Row = 1;
    }
  }
  pc::RemoveMachine();

  double Total = 0;
  for (double Time : Times) Total += Time;
  std::vector<double> Sorted = Times;
  std::sort(Sorted.begin(), Sorted.end());
  const double Mean = Total / Lines;

  std::printf("tables built in %.0f us\n",
              std::chrono::duration<double, std::micro>(TablesEnd - TablesStart).count());
  std::printf("%d lines of %d samples, 621 pixels each (mean level %.2f)\n", Lines, BlockSamples,
              static_cast<double>(LevelSum) / (621.0 * Lines));
  // With 4000 lines the median is entry 2000 and the 99th percentile entry 3960 of the sorted
  // times.
  std::printf("DemodulateLine: %.2f us per line mean, %.2f median, %.2f at the 99th percentile\n",
              Mean, Sorted[Lines / 2], Sorted[std::min<std::size_t>(Lines - 1, Lines * 99 / 100)]);
  std::printf("that is %.4f %% of the %.0f us line period\n", 100 * Mean / LinePeriodMicroseconds,
              LinePeriodMicroseconds);
  return 0;
}
