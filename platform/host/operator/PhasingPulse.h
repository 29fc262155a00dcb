// The phasing lines a station sends before a chart: lines of one colour with a
// pulse of the other over about 5 % of the line, at the sender's line start.
// Read one line at a time in the receiver's line (a block of the card), and
// gathered over many into the grid of the sender's line starts.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>

namespace host {

struct PhasingReading {
  bool Phasing = false;
  // Where the pulse's edges cross half-way, in samples from the block's
  // start, in a line taken as circular (line_samples long, the part past the
  // block unheard); NaN where the edge fell where nothing was heard.
  double Leading = 0, Trailing = 0;
  int Polarity = 0;  // +1: the pulse lies towards the upper bound
};

// Places in the band of one block (NaN where unheard), the sender's line
// length in samples.
PhasingReading ReadPhasingLine(std::span<const float> places, double line_samples);

// Of the samples heard from `from` on for `width` (in a line taken as
// circular, line_samples long), the share towards the side `polarity` names;
// NaN when too few were heard. A phasing line too faded or torn to read still
// shows its pulse there; a chart's line mostly does not.
double ShareTowards(std::span<const float> places, double line_samples, double from, double width,
                    int polarity);

// Where the phasing lines begin after a start tone: the first sample of a
// steady stretch in the band (a phasing line's background or its pulse),
// searched for from `from` on, before `to`; none when there is no such
// stretch. An alternation swings too fast to be steady, and a plain tone lies
// outside the band.
std::optional<long> FindPhasingStart(std::span<const float> places, long from, long to);

// Where the sender's line start lies on the pulse, as senders choose it.
enum class PulseEdge { kLeading, kCentre, kTrailing };

// The sender's line starts, E(j) = First + j x Period in sample indices of the
// card's input, fitted to the line starts seen, with the strays left out.
class SenderLineGrid {
 public:
  static constexpr std::size_t kLinesKept = 40;
  static constexpr std::size_t kLinesNeeded = 2;
  // A line start further off the fit than this (in samples) is a stray, or
  // further than this many times the others' spread, but at least kLeastStray.
  static constexpr double kStray = 12;
  static constexpr double kStraySpreads = 5;
  static constexpr double kLeastStray = 4;
  static constexpr double kLinesForPeriod = 10;
  static constexpr double kLargestClockError = 1e-3;

  explicit SenderLineGrid(double nominal_period) : nominal_(nominal_period) {}

  void Add(double line_start);
  bool Ready() const { return fitted_; }
  // Fitted over enough lines for the period to be measured too.
  bool Settled() const { return fitted_ && span_ >= kLinesForPeriod; }
  double Period() const { return period_; }
  // The first sender line start at or after index.
  double NextStartFrom(double index) const;
  // The number of the sender's line that starts at start (from any line's).
  long LineNumber(double start) const;
  // The spread of the starts kept about the fit, in samples.
  double Spread() const { return spread_; }
  void Clear();

 private:
  void Fit();

  double nominal_;
  std::deque<double> starts_;
  bool fitted_ = false;
  double first_ = 0, period_ = 0, spread_ = 0, span_ = 0;
};

}  // namespace host
