// The demodulator's stages on small signals: the baseband keeps the band and
// says its delay; the pixels read a tone's frequency and strength, and put a
// step of the tone where it lies.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "platform/host/fullchart/Baseband.h"
#include "platform/host/fullchart/PixelSampler.h"

namespace {

constexpr double kRate = 10000;

// A tone of `hz` up to sample `step`, then of `after`, with continuous phase.
std::vector<float> Tone(std::size_t count, double hz, std::size_t step = 0, double after = 0,
                        double amplitude = 0.8) {
  std::vector<float> samples(count);
  double phase = 0;
  for (std::size_t n = 0; n < count; ++n) {
    samples[n] = static_cast<float>(amplitude * std::sin(2 * M_PI * phase));
    phase += (step > 0 && n >= step ? after : hz) / kRate;
  }
  return samples;
}

std::vector<host::TonePixel> Pixels(const std::vector<float>& samples, double pitch,
                                    std::size_t block = 997) {
  host::Baseband band(kRate, 1900, 1600, 1500);
  host::PixelSampler sampler(kRate, pitch, band.Delay());
  std::vector<std::complex<float>> z;
  std::vector<host::TonePixel> pixels;
  for (std::size_t at = 0; at < samples.size(); at += block) {
    band.Process(samples.data() + at, std::min(block, samples.size() - at), z);
    sampler.Take(z.data(), z.size());
    pixels.insert(pixels.end(), sampler.Done().begin(), sampler.Done().end());
    sampler.Done().clear();
  }
  return pixels;
}

TEST(StagesTest, APixelReadsTheTonesFrequencyAndStrengthAtAnyPitch) {
  struct Case {
    double Hz, Amplitude, Pitch;
  };
  for (const Case& c : {Case{1500, 0.8, 1}, Case{2300, 0.8, 1}, Case{2100, 0.1, 5000.0 / 1809},
                        Case{1650, 0.5, 5000.0 / 904}}) {
    const std::vector<host::TonePixel> pixels =
        Pixels(Tone(6000, c.Hz, 0, 0, c.Amplitude), c.Pitch);
    // Every pixel past the filter's start-up, within a tenth of a level; the
    // band's other side, 60 dB down, ripples from one sample to the next.
    ASSERT_GT(pixels.size(), 1000u);
    double sum = 0;
    for (std::size_t i = 200; i < pixels.size() - 10; ++i) {
      sum += pixels[i].Hz + 1900;
      ASSERT_NEAR(pixels[i].Hz + 1900, c.Hz, 5.0) << c.Hz << " pixel " << i;
      // The baseband of a real tone holds half its amplitude: power a^2 / 4.
      ASSERT_NEAR(pixels[i].Strength, c.Amplitude * c.Amplitude / 4,
                  0.02 * c.Amplitude * c.Amplitude)
          << c.Hz;
    }
    EXPECT_NEAR(sum / static_cast<double>(pixels.size() - 210), c.Hz, 0.2) << c.Hz;
  }
}

// A step of the tone at sample 3000 comes out half-way at 3000: the
// baseband's delay is taken out, whatever blocks the samples come in.
TEST(StagesTest, AStepOfTheToneLiesWhereItWasSent) {
  for (std::size_t block : {997u, 64u, 6000u}) {
    const std::vector<host::TonePixel> pixels = Pixels(Tone(6000, 1500, 3000, 2300), 1, block);
    ASSERT_GT(pixels.size(), 3100u);
    // Turn n spans [n, n + 1): the crossing of 1900 Hz between the middles of two.
    std::size_t n = 2900;
    while (pixels[n + 1].Hz < 0) ++n;
    const double a = pixels[n].Hz, b = pixels[n + 1].Hz;
    const double crossing = static_cast<double>(n) + 0.5 + a / (a - b);
    EXPECT_NEAR(crossing, 3000, 0.15) << block;
    EXPECT_NEAR(pixels[2990].Hz + 1900, 1500, 60);
    EXPECT_NEAR(pixels[3010].Hz + 1900, 2300, 60);
  }
}

}  // namespace
