// The cost of the card's input stage per sample, at the DSP's rate, on a fax
// tone that follows a picture (clean, and with noise so that the filter is
// engaged), in each of its settings. Medians of several passes.
//
//   bench_stage_cost [seconds of signal, default 120]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "platform/host/card/InputStage.h"

namespace {

constexpr double kRate = 10000;
constexpr int kPasses = 7;
constexpr std::size_t kPiece = 4096;  // as the resampler hands them over

// A tone swept by a picture of bands and hard edges, phase kept, with noise.
std::vector<float> MakeSignal(double seconds, double noise_sigma) {
  std::vector<float> signal(static_cast<std::size_t>(seconds * kRate));
  std::mt19937 random(1234);
  std::normal_distribution<double> noise(0.0, 1.0);
  double phase = 0;
  for (std::size_t n = 0; n < signal.size(); ++n) {
    const double column = static_cast<double>(n % 5000) / 8;
    double brightness = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * column / 90);
    if (static_cast<int>(column) % 200 < 12) brightness = 1;
    phase += 2 * std::numbers::pi * (1500 + 800 * brightness) / kRate;
    signal[n] = static_cast<float>(0.7 * std::sin(phase) +
                                   (noise_sigma > 0 ? noise_sigma * noise(random) : 0));
  }
  return signal;
}

double NanosPerSample(const std::vector<float>& signal, const host::InputStageSettings& settings,
                      bool& engaged) {
  std::vector<double> passes;
  std::vector<float> work;
  for (int pass = 0; pass < kPasses; ++pass) {
    work = signal;
    host::InputStage stage(settings);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < work.size(); at += kPiece)
      stage.Process(work.data() + at, std::min(kPiece, work.size() - at));
    const auto took = std::chrono::steady_clock::now() - start;
    passes.push_back(std::chrono::duration<double, std::nano>(took).count() /
                     static_cast<double>(work.size()));
    engaged = stage.Whole().FilterShare > 0.5;
  }
  std::nth_element(passes.begin(), passes.begin() + kPasses / 2, passes.end());
  return passes[kPasses / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 120;
  if (!(seconds >= 1)) {
    std::fprintf(stderr, "usage: bench_stage_cost [seconds of signal, at least 1]\n");
    return 1;
  }
  struct Row {
    const char* Name;
    host::GainMode Gain;
    host::FilterMode Filter;
    double Noise;
  };
  const Row rows[] = {
      {"gain off, filter off (the card as it was)", host::GainMode::kOff, host::FilterMode::kOff,
       0},
      {"default settings, clean", host::GainMode::kAuto, host::FilterMode::kAuto, 0},
      {"default settings, noise 10 dB", host::GainMode::kAuto, host::FilterMode::kAuto, 0.156},
      {"gain auto, filter on", host::GainMode::kAuto, host::FilterMode::kOn, 0},
  };
  std::printf("input stage, %.0f s of signal at %.0f samples a second, median of %d passes\n",
              seconds, kRate, kPasses);
  for (const Row& row : rows) {
    host::InputStageSettings settings;
    settings.Gain.Mode = row.Gain;
    settings.Filter = row.Filter;
    bool engaged = false;
    const double ns = NanosPerSample(MakeSignal(seconds, row.Noise), settings, engaged);
    std::printf("  %-44s %6.2f ns a sample  (%.4f %% of a core in real time)%s\n", row.Name, ns,
                ns * kRate / 1e7, engaged ? ", filter engaged" : "");
  }
  return 0;
}
