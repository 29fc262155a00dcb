// The station's own eye on a broadcast: a demodulator made for HF beside the
// receiver's, and the whole chart at the broadcast's own resolution. It is fed
// the audio a channel hands it (the card's input, or one channel of an SDR),
// at the rate that channel states, with the machine time of each block's first
// sample, and told what the operator heard: a start tone (the index of
// cooperation it names), the sender's line starts it measured on the phasing
// lines, where the chart began, the stop tone. Asked for the chart, it gives
// every line from the chart's first on, 1809 pixels a line at index 576 (904
// at 288), its left edge at the sender's line start and its slant taken out.
//
// Each line is demodulated on its own samples, so the picture depends only on
// the samples and the events, never on how the blocks are cut. No globals:
// one object a channel, and any number side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/pc/Time.h"

namespace host {

// The two indices of cooperation the stations use, and their pixels a line:
// the line's length over pi times the index, whole pixels.
inline constexpr int kIndex576 = 576;
inline constexpr int kIndex288 = 288;
int PixelsALine(int index);

struct FullChartSettings {
  double SampleRate = 10000;  // of the audio fed, samples a second
  double LowHz = 1500;        // the fax band's tones: level 0 ...
  double HighHz = 2300;       // ... and level 15, as the receiver reads them
  int Index = kIndex576;      // until a start tone or the timetable says otherwise
  double LineSeconds = 0.5;   // the sender's nominal line period
  // The automatic frequency control follows a sender or a dial that is off by
  // at most AfcMostHz, judged only on spans that show both black and white;
  // off, the band is taken as given.
  bool Afc = true;
  double AfcMostHz = 100;
};

// A chart at the broadcast's resolution.
struct FullPicture {
  int Index = kIndex576;
  int Width = 0;                     // pixels a line
  int Lines = 0;                     // every line the sender sent, from the chart's first
  std::vector<std::uint8_t> Levels;  // Width a line, top line first; 0 the low tone, 255 the high
  pc::Nanos Began = 0;               // machine time of the first line's start
  double LineNanos = 0;              // the sender's line period, as measured
  // The sender's line period against the nominal one (ppm), as measured on the
  // chart, and the slant that took out on the picture (pixels a line).
  double SlantPpm = 0;
  double SlantPixelsALine = 0;
  bool SlantMeasured = false;
  // Whether the left edge was put at the line start the phasing showed.
  bool Phased = false;
  double AfcHz = 0;  // the offset the frequency control followed, at the end
};

// The picture the PNG shows: 8-bit grey, positive, with the low tone white when
// the receiver's screen shows level 0 white (its grey scale), else black.
std::vector<std::uint8_t> PositiveGrey(const FullPicture& picture, bool low_tone_white);

// Keeps only the lines that begin at `when` or later: the part of a chart
// that a grab before it has not filed yet.
void KeepFrom(FullPicture& picture, pc::Nanos when);

class FullChart {
 public:
  // 25 minutes of lines at 120 a minute (the longest charts take 20): a chart
  // left running longer keeps its newest lines. What is kept of a line is 3
  // bytes a sample of the input, at most 10000 a second.
  static constexpr std::size_t kMostLines = 3000;

  explicit FullChart(const FullChartSettings& settings);
  ~FullChart();
  FullChart(const FullChart&) = delete;
  FullChart& operator=(const FullChart&) = delete;

  // Samples -1..1 at the settings' rate; `first` is the machine time of
  // samples[0]. Blocks follow one another; a gap between them is heard as
  // silence, an overlap is skipped.
  void Feed(const float* samples, std::size_t count, pc::Nanos first);

  // What the operator heard, each at the machine time it lies at.
  // A start tone ended at `when`; it named this index of cooperation.
  void StartTone(pc::Nanos when, int index);
  // A sender's line start, measured on a phasing line.
  void LineStart(pc::Nanos when);
  // The chart's first line begins at `when` (phasing is over); without a
  // start tone, where the receiver's screen was cleared.
  void ChartBegins(pc::Nanos when);
  // The timetable's word on the index of the chart now being received.
  void SetIndex(int index);
  // The stop tone ended the chart at `when`.
  void StopTone(pc::Nanos when);

  // The chart from its first line up to the last whole line heard; none before
  // any line. The chart goes on (a grab by key does not end it).
  std::optional<FullPicture> Chart() const;
  // The same in two steps: what was heard is taken now, quickly, on the
  // feeding thread; the call makes the picture of it, on any thread, later.
  std::function<std::optional<FullPicture>()> Take() const;

  // What is kept of the demodulated lines, for the benchmark's memory figure.
  std::size_t BytesKept() const;

 private:
  struct Chain;
  std::unique_ptr<Chain> chain_;
};

}  // namespace host
