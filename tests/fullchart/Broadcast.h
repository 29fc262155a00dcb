// Broadcasts for the full chart's tests: a chart of text, grid and thin
// isobars drawn at the broadcast's own resolution, sent by faxgen with its
// start tone and phasing lines, and where the sender's lines begin.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/host/fullchart/FullChart.h"
#include "tools/faxgen/picture.h"
#include "tools/faxgen/signal.h"

namespace fullchart_test {

// The tests feed the chart at an SDR channel's rate, fine enough that faxgen's
// steps between samples do not blur the pixels' edges; the benchmark at the
// card's own.
#ifndef FULLCHART_TEST_RATE
#define FULLCHART_TEST_RATE 40000
#endif
inline constexpr int kRate = FULLCHART_TEST_RATE;
inline constexpr int kLineSamples = kRate / 2;

// The sample chart (a grid, a coastline, isobars, text; 640 pixels a row)
// drawn at `width` pixels a row, each of its pixels as wide as it falls.
inline faxgen::LevelPicture ChartPicture(int width, int height) {
  std::ifstream in(SKYRX_SOURCE_DIR "/samples/chart.pgm", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const faxgen::LevelPicture chart = faxgen::ReadPgm(bytes).picture;
  faxgen::LevelPicture picture(width, height, 0);
  for (int y = 0; y < height && y < chart.height; ++y)
    for (int x = 0; x < width; ++x) picture.Set(x, y, chart.At(x * chart.width / width, y));
  return picture;
}

struct Sent {
  std::vector<float> Samples;
  double ToneEnd = 0;              // sample of the first phasing line's start
  std::vector<double> LineStarts;  // of the phasing lines
  double ChartStart = 0;           // of the chart's first line
  double Line = kLineSamples;      // samples a line, as sent
};

inline Sent Send(const faxgen::LevelPicture& picture, int phasing, int ppm = 0, int tone_hz = 300,
                 faxgen::PulseAt pulse = faxgen::PulseAt::kLeading) {
  faxgen::SignalOptions options;
  options.sample_rate = kRate;
  options.repeat = 1;
  options.start_tone = true;
  options.start_tone_hz = tone_hz;
  options.phasing_lines = phasing;
  options.pulse_at = pulse;
  options.stop_tone = true;
  options.line_ppm = ppm;
  faxgen::FaxSignal signal(picture, options);
  Sent sent;
  sent.Samples = faxgen::RenderAll(signal);
  sent.ToneEnd = faxgen::kToneSeconds * kRate;
  sent.Line = kLineSamples * (1 + ppm * 1e-6);
  for (int k = 0; k < phasing; ++k) sent.LineStarts.push_back(sent.ToneEnd + k * sent.Line);
  sent.ChartStart = sent.ToneEnd + phasing * sent.Line;
  return sent;
}

inline pc::Nanos At(double sample) {
  return static_cast<pc::Nanos>(std::llround(sample * 1e9 / kRate));
}

// Feeds the broadcast block by block, telling the chart what an operator
// would as the samples go by: the start tone, its line starts `off` samples
// out (and a few more either way), the chart's start.
class Reception {
 public:
  // most_told: the operator measures no more line starts than these.
  Reception(host::FullChart& chart, const Sent& sent, double off, int index = host::kIndex576,
            std::size_t most_told = 1000)
      : chart_(chart), sent_(sent), off_(off), index_(index), most_told_(most_told) {}

  // False once the broadcast is all fed.
  bool Step(std::size_t block) {
    if (at_ >= sent_.Samples.size()) return false;
    const std::size_t count = std::min(block, sent_.Samples.size() - at_);
    chart_.Feed(sent_.Samples.data() + at_, count, At(static_cast<double>(at_)));
    at_ += count;
    const double heard = static_cast<double>(at_);
    if (!toned_ && heard > sent_.ToneEnd + 100) {
      chart_.StartTone(At(sent_.ToneEnd), index_);
      toned_ = true;
    }
    // The operator's line starts wander by a few samples from line to line.
    while (told_ < std::min(most_told_, sent_.LineStarts.size()) &&
           heard > sent_.LineStarts[told_] + sent_.Line) {
      const double wander =
          static_cast<double>(static_cast<int>(told_ * 5 % 7) - 3) * kRate / 10000;
      chart_.LineStart(At(sent_.LineStarts[told_++] + off_ + wander));
    }
    if (!begun_ && heard > sent_.ChartStart + sent_.Line) {
      chart_.ChartBegins(At(sent_.ChartStart + off_));
      begun_ = true;
    }
    return true;
  }

 private:
  host::FullChart& chart_;
  const Sent& sent_;
  double off_;
  int index_;
  std::size_t most_told_;
  std::size_t at_ = 0, told_ = 0;
  bool toned_ = false, begun_ = false;
};

inline void Receive(host::FullChart& chart, const Sent& sent, std::size_t block, double off,
                    int index = host::kIndex576, std::size_t most_told = 1000) {
  Reception reception(chart, sent, off, index, most_told);
  while (reception.Step(block)) {
  }
}

struct Score {
  double Exact = 0, WithinOne = 0;
};

// Levels of the chart (0..255, 17 a level) against the picture's, pixel by pixel.
inline Score Compare(const host::FullPicture& chart, const faxgen::LevelPicture& picture) {
  Score score;
  const int lines = std::min(chart.Lines, picture.height);
  if (lines == 0 || chart.Width != picture.width) return score;
  long exact = 0, within = 0;
  for (int y = 0; y < lines; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const int level = static_cast<int>(
          std::lround(chart.Levels[static_cast<std::size_t>(y) * chart.Width + x] / 17.0));
      const int d = std::abs(level - picture.At(x, y));
      exact += d == 0;
      within += d <= 1;
    }
  const double all = static_cast<double>(picture.width) * picture.height;
  score.Exact = exact / all;
  score.WithinOne = within / all;
  return score;
}

}  // namespace fullchart_test
