// The tuning advice of the card's tone meter, as the title's readout and the
// chart's record give it: taken only from spans that hold both ends of the
// picture's scale, so that a steady carrier beside the signal, a second of the
// chart with no black in it and the stop tone after it never move it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/host/card/InputStage.h"

namespace {

constexpr double kRate = 10000;

// A chart's tone: the frequency of each sample from `hz`, at -6 dBFS, phase kept.
template <typename Frequency>
void Send(std::vector<float>& samples, double seconds, Frequency hz) {
  static double phase = 0;
  const long count = std::lround(seconds * kRate);
  for (long n = 0; n < count; ++n) {
    samples.push_back(static_cast<float>(0.5 * std::sin(phase)));
    phase += 2 * std::numbers::pi * hz(n) / kRate;
  }
}

// Lines of a chart on tune: mostly white (level 0, 1500 Hz), black (level
// 15, 2250 Hz) and greys, a level every few pixels; its levels held within
// lowest..highest.
void Chart(std::vector<float>& samples, double seconds, double lowest = 0, double highest = 15) {
  std::mt19937 random(3);
  std::vector<double> levels;
  for (int i = 0; i < 4000; ++i) {
    const unsigned draw = random() % 10;
    const double level = draw < 5 ? 0 : draw < 8 ? 15 : 1 + random() % 14;
    levels.push_back(std::clamp(level, lowest, highest));
  }
  Send(samples, seconds, [&](long n) {
    // A level lasts 24 samples: three pixels of the receiver.
    return 1500 + 50 * levels[static_cast<std::size_t>(n / 24) % levels.size()];
  });
}

// The stop tone: black and white alternating at 450 Hz.
void StopTone(std::vector<float>& samples, double seconds) {
  Send(samples, seconds,
       [](long n) { return (n * 900 / static_cast<long>(kRate)) % 2 ? 2300 : 1500; });
}

void Carrier(std::vector<float>& samples, double hz, double db_below) {
  const double amplitude = 0.5 * std::pow(10, -db_below / 20);
  for (std::size_t n = 0; n < samples.size(); ++n)
    samples[n] += static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * n / kRate));
}

host::InputReadout Heard(std::vector<float> samples, bool recent) {
  host::InputStageSettings settings;
  settings.Gain.Mode = host::GainMode::kOff;
  settings.Filter = host::FilterMode::kOff;
  host::InputStage stage(settings);
  stage.Process(samples);
  return recent ? stage.Recent() : stage.Whole();
}

struct AdviceCase {
  const char* Name;
  std::vector<float> Samples;
  bool Known;  // the advice
};

TEST(ToneAdviceTest, OnlySpansWithBothEndsOfTheScaleTellTheTuning) {
  std::vector<float> carrier;
  Chart(carrier, 20);
  Carrier(carrier, 1900, 10);
  // Without the top of the scale, or without its bottom (black in the
  // stations' polarity).
  std::vector<float> no_top_after;
  Chart(no_top_after, 10);
  Chart(no_top_after, 1, 0, 7);
  std::vector<float> no_bottom_after;
  Chart(no_bottom_after, 10);
  Chart(no_bottom_after, 1, 6, 15);
  std::vector<float> no_bottom;
  Chart(no_bottom, 5, 6, 15);
  std::vector<float> stop_tone_after;
  Chart(stop_tone_after, 10);
  StopTone(stop_tone_after, 5);
  std::vector<float> stop_tone;
  StopTone(stop_tone, 5);
  for (const AdviceCase& c :
       {AdviceCase{"a carrier 10 dB down", carrier, true},
        AdviceCase{"a second without the top after the chart", no_top_after, true},
        AdviceCase{"a second without the bottom after the chart", no_bottom_after, true},
        AdviceCase{"no bottom at all", no_bottom, false},
        AdviceCase{"the stop tone after the chart", stop_tone_after, true},
        AdviceCase{"the stop tone alone", stop_tone, false}}) {
    for (const bool recent : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (recent ? ", recent" : ", whole"));
      const host::InputReadout readout = Heard(c.Samples, recent);
      EXPECT_EQ(readout.OffsetKnown, c.Known) << host::FormatTitleReadout(readout);
      if (!c.Known) continue;
      EXPECT_NEAR(readout.Tones.LowHz, 1500, 15) << host::FormatTitleReadout(readout);
      EXPECT_NEAR(readout.Tones.HighHz, 2250, 25) << host::FormatTitleReadout(readout);
      EXPECT_NEAR(readout.ToneOffsetHz, 0, 10) << host::FormatTitleReadout(readout);
    }
  }
}

}  // namespace
