// The operator's cost: a broadcast as the card hears it (start tone, 30 s of
// phasing, chart lines; 8-bit samples at 10000 a second, with noise) handed
// to the operator block by block, in the spans the DSP takes.
// Prints nanoseconds per sample for the whole operator and for its band
// discriminator alone, and the share of one core that makes at the card's
// rate. Medians of several passes.
//
//   bench_operator_cost [seconds of chart, default 120]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "platform/host/operator/BandDiscriminator.h"
#include "platform/host/operator/Operator.h"
#include "platform/pc/Machine.h"

namespace {

constexpr double kRate = 10000;
constexpr int kPasses = 5;
constexpr std::uint64_t kLine = 5000, kBlock = 4972, kSpan = 497;

double Hz(std::uint64_t n) {
  const double t = static_cast<double>(n) / kRate;
  if (t < 5) return (n * 2 * 300 / 10000) % 2 ? 2300 : 1500;
  const std::uint64_t within = n % kLine;
  if (t < 35) return within < kLine / 20 ? 2250 : 1500;
  const double column = static_cast<double>(within) / 8;
  return 1500 + 800 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * column / 90));
}

std::vector<std::uint8_t> MakeBroadcast(double chart_seconds) {
  std::vector<std::uint8_t> samples(static_cast<std::size_t>((35 + chart_seconds) * kRate));
  std::mt19937 random(99);
  std::normal_distribution<double> noise(0.0, 20.0);  // about 10 dB
  double phase = 0;
  for (std::uint64_t n = 0; n < samples.size(); ++n) {
    const double x = 128 + 90 * std::sin(phase) + noise(random);
    samples[n] = static_cast<std::uint8_t>(std::clamp(std::lround(x), 0L, 255L));
    phase += 2 * std::numbers::pi * Hz(n) / kRate;
  }
  return samples;
}

template <typename Body>
double Median(Body body) {
  std::vector<double> passes;
  for (int pass = 0; pass < kPasses; ++pass) passes.push_back(body());
  std::nth_element(passes.begin(), passes.begin() + kPasses / 2, passes.end());
  return passes[kPasses / 2];
}

double OperatorNanos(const std::vector<std::uint8_t>& samples) {
  return Median([&] {
    pc::Machine machine(pc::ClockKind::kFast, 200000);
    host::Operator listener(machine, {1500, 2300}, {2026, 12, 22, 12, 0, 0});
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t block = 0; block + kBlock <= samples.size(); block += kLine) {
      for (std::uint64_t at = block; at < block + kBlock; at += kSpan) {
        const std::uint64_t count = std::min(kSpan, block + kBlock - at);
        listener.Hear(
            {at, samples.data() + at, count, at == block, at + count == block + kBlock, kRate});
      }
      while (machine.keyboard().KeyAvailable()) machine.keyboard().ReadKey();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano>(took).count() /
           static_cast<double>(samples.size());
  });
}

double DiscriminatorNanos(const std::vector<std::uint8_t>& samples) {
  return Median([&] {
    host::BandDiscriminator discriminator(kRate, {1500, 2300});
    float sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint8_t sample : samples) {
      const float place = discriminator.Take(sample);
      if (!std::isnan(place)) sum += place;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    if (sum == 12345.678f) std::printf(" ");  // keeps the loop
    return std::chrono::duration<double, std::nano>(took).count() /
           static_cast<double>(samples.size());
  });
}

}  // namespace

int main(int argc, char** argv) {
  const double chart_seconds = argc > 1 ? std::atof(argv[1]) : 120;
  const std::vector<std::uint8_t> samples = MakeBroadcast(chart_seconds);
  const double whole = OperatorNanos(samples);
  const double discriminator = DiscriminatorNanos(samples);
  std::printf(
      "operator over %.0f s of broadcast: %.1f ns a sample (%.3f %% of a core at %.0f "
      "samples a second)\n",
      static_cast<double>(samples.size()) / kRate, whole, whole * kRate / 1e7, kRate);
  std::printf("  of which the band discriminator: %.1f ns a sample\n", discriminator);
  return 0;
}
