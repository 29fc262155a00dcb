// The operator of a receiver nobody sits at. It listens to what the card
// hears, at the DSP's tap and on machine time, and types the receiver's own
// keys into the BIOS keyboard buffer, as a person watching the screen would:
//   - a start tone heard for 3 s (the alternation or a plain tone): when it
//     ends, c (clear, start at the top);
//   - the phasing lines after it: the digit keys (a line later by whole timer
//     ticks), a nudge (Backspace, the line clock slower until Backspace
//     again), and Backspace twice (the timer restarted as a block ends, a
//     little short of two ticks later) bring the sender's line start to the
//     left edge, from as few as 8 phasing lines when the way there is short
//     enough; when the chart begins, p, so that it starts on the top row, and
//     if phasing ended before that was done, it says where the line start
//     stands;
//   - a stop tone heard for 3 s: g (grab).
// The sender's line start may lie on the phasing pulse's leading edge, its
// centre or its trailing edge: the first phasing line begins where the start
// tone ends, and which of the three lies there tells them apart.
// Phasing is acted on only after a start tone, so a chart without tones is
// never shifted, cleared or grabbed. One line on stderr for each act, with
// the machine's time of day.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/Settings.h"
#include "platform/host/card/FaxBand.h"
#include "platform/host/operator/BandDiscriminator.h"
#include "platform/host/operator/PhasingPulse.h"
#include "platform/host/operator/ReceiverFacts.h"
#include "platform/host/operator/StartStopTones.h"
#include "platform/host/station/Chart.h"
#include "platform/pc/Machine.h"
#include "platform/pc/SoundCardDsp.h"

namespace host {

// What the operator hears of a broadcast, for the station's own demodulator;
// each at its sample index in the card's input (a fraction between samples).
struct BroadcastHeard {
  // A start tone ended there: the phasing lines begin. It names this index of cooperation.
  std::function<void(double index, int cooperation)> StartTone;
  // A sender's line start measured on a phasing line.
  std::function<void(double index)> LineStart;
  // The chart's first line began about there: a line without the phasing pulse.
  std::function<void(double index)> ChartBegins;
  // A stop tone began there.
  std::function<void(double index)> StopTone;
};

class Operator {
 public:
  // Within this of the sender's line start (in samples, 1.5 px) the picture is phased.
  static constexpr double kPhasedWithin = 12;
  // Once phased, and close to the chart, the picture is left alone until it
  // is this far off (3 px): a small drift is not worth a nudge that may still
  // run when the chart begins. A small correction takes about this many lines.
  static constexpr double kKeptWithin = 24;
  static constexpr double kLinesForACorrection = 15;
  // Once phased, a line start that would have to come earlier by no more than
  // this (2 px) is left as it is, however much time is left: the receiver's
  // controls only delay, and the way round (pairs of Backspace, or nudging
  // through nearly a tick) sweeps the line start across the picture.
  static constexpr double kEarlyKept = 16;
  // Phasing usually lasts this long. The line start is aimed where it will be
  // when the chart begins (at the first usual length still ahead), so that
  // with a sender whose clock is a little off it is on the edge then rather
  // than now.
  static constexpr double kUsualPhasingSeconds = 30;
  // Phasing lasts 30 s at the stations, 10 s (20 lines) from fldigi, and 4 s
  // (8 lines) at the least: a plan is chosen to be done by the first of these
  // still ahead that it can be done by.
  static constexpr double kPhasingSeconds[] = {4, 10, kUsualPhasingSeconds};
  // Phasing lines seen before a line without the pulse counts as the chart's start.
  static constexpr int kLeastPhasingLines = 4;
  // Lines after the start tone with no phasing line: the chart came without.
  static constexpr int kMostLinesWithoutPhasing = 10;
  // Lines after p in which phasing lines coming back mean the chart had not begun.
  static constexpr int kLinesRechecked = 10;
  // A nudge longer than this does not reach its goal (the line clock cannot follow).
  static constexpr int kLongestNudge = 40;
  // The acts kept for the station's records: a chart takes half a dozen.
  static constexpr std::size_t kActsKept = 64;
  // Pairs of Backspace a plan may take: each moves the line start a little
  // earlier (54 samples when the key is taken as the block ends).
  static constexpr int kMostPairs = 8;

  // start: the machine's local date and time at switch-on; the acts' lines
  // carry the time of day from it. band: asked when the card first records.
  Operator(pc::Machine& machine, std::function<FaxBand()> band, LocalDateTime start);
  Operator(pc::Machine& machine, FaxBand band, LocalDateTime start)
      : Operator(
            machine, [band] { return band; }, start) {}

  // What the card took from its input.
  void Hear(const pc::SoundCardDsp::HeardSpan& span);
  // The program closed a file it created (DOS tells the machine).
  void Written(const std::string& name);

  // For the window's title: what the operator is doing, or its last act.
  std::string Readout() const { return readout_; }
  // A chart is coming in: from its start tone until it is grabbed.
  bool Receiving() const { return stage_ != Stage::kListening; }
  // The last acts, oldest first.
  const std::deque<OperatorAct>& Acts() const { return acts_; }
  // Called when the operator types g, before the receiver takes it, with what
  // called for it: a stop tone, or a start tone that came first.
  void WhenGrabTyped(std::function<void(ChartEnd)> typed) { grab_typed_call_ = std::move(typed); }
  // Told of each start tone, phasing line start, chart start and stop tone heard.
  void WhenHeard(BroadcastHeard heard) { heard_ = std::move(heard); }

  // For the timetable: how many times it has cleared the screen for a start
  // tone, and, for a chart tuned in after its start tone went by, the next
  // stop tone grabs all the same.
  std::uint64_t Clears() const { return clears_; }
  void Arm() { may_grab_ = true; }

 private:
  enum class Stage { kListening, kPhasing, kReceiving };
  enum Key : std::uint8_t { kBackspace = 8, kClear = 'c', kTop = 'p', kGrab = 'g' };

  void Begin(double sample_rate);
  void StartLine(std::uint64_t first);
  void EndLine();
  void OnTone(const StartStopTones::Event& event);
  // Where the phasing lines began, near the start tone's end, from the places kept.
  std::optional<double> PhasingStartNear(std::uint64_t index) const;
  PulseEdge EdgeOf(double past, double width) const;
  // Where the line start lies on the pulse, from the leading edges so far:
  // the lines' starts laid again when that changes.
  void VoteEdge(double width);

  // The delay, in samples, that puts a line starting at start (the receiver's
  // line number `line`) on the sender's next line start by the time the chart
  // usually begins, and whether that line of the sender's pairs with it as
  // the sender's picture rows do.
  struct Need {
    double Samples;
    bool PairsRight;
  };
  Need Needed(double start, long line) const;
  // A way to a sender's line start some lines later than the next one:
  // lines of nudge (the one running, or the first of the pairs), pairs of
  // Backspace (a nudge begun and ended), whole ticks by the digit keys; the
  // keys it takes, and the lines until it is done, with its delay.
  struct Plan {
    int LinesLater = 0, Nudge = 0, Pairs = 0;
    long Ticks = 0;
    double Samples = 0;  // the delay in all
    int Keys = 0;
    double Lines = 0;
    bool Hold = false;  // nothing new now: the next line may be the chart's first
  };
  // What a pair moves the line starts after it, with no line of nudge between;
  // what each line of nudge adds.
  double PairShift() const;
  double NudgeLine() const { return receiver::kNormalTicksPerLine * nudge_tick_; }
  double NudgeStep() const { return NudgeLine() - normal_line_; }
  // The plan to follow from the line that starts at next, none when no plan
  // gets there (a nudge that hardly moves the line start).
  std::optional<Plan> Choose(const Need& need, double next) const;
  // Where phasing of each usual length ends, and the first length it has not
  // gone on past.
  double PhasingEnds(std::size_t length) const;
  std::size_t LengthAhead() const;
  // Whether a line start that needs this delay is as good as phased.
  bool LeftAlone(double need) const;

  // Each returns the key to type at the end of this line, if any.
  std::optional<std::uint8_t> Phase(bool may_type);
  std::optional<std::uint8_t> Steer();
  std::optional<std::uint8_t> ChartBegins();
  // Lines from start until the chart begins if phasing lasts the first of
  // its usual lengths still ahead.
  double LinesToChart(double start) const;
  // Where this line would have started on the timer's beat, from the lines
  // since the timer last changed.
  double SteadyStart() const;
  double Tick() const { return normal_line_ / receiver::kNormalTicksPerLine; }
  // The digit key that delays the next line by this many ticks, or the most it can.
  static std::uint8_t Digit(long ticks) {
    return static_cast<std::uint8_t>('0' + std::min<long>(ticks, receiver::kLargestShift));
  }
  // The sender's line in samples: as measured, or 0.5 s, the 120 lines a
  // minute the receiver is made for.
  double SenderLine() const { return grid_ && grid_->Ready() ? grid_->Period() : rate_ / 2; }
  // The sender's line start in this block, from a phasing line's pulse.
  std::optional<double> LineStartIn(const PhasingReading& reading);
  // Where the pulse's leading edge lies in this block.
  std::optional<double> PulseStart(const PhasingReading& reading, double width) const;
  double PulseWidth() const;
  // How far the sender's line start lies past the pulse's leading edge.
  double PastLeading(double width) const;
  // Once the chart has begun: whether this line is a phasing line after all.
  bool StillPhasing() const;

  void Type(std::uint8_t key);
  void Act(const std::string& what);
  std::string TimeOfDay() const;
  double Pixels(double samples) const { return samples / receiver::kSamplesPerPixel; }

  pc::Machine& machine_;
  std::function<FaxBand()> band_;
  LocalDateTime start_;
  std::string readout_ = "operator: listening";
  std::deque<OperatorAct> acts_;
  std::function<void(ChartEnd)> grab_typed_call_;
  BroadcastHeard heard_;
  ChartEnd grab_for_ = ChartEnd::kStopTone;

  bool begun_ = false;
  double rate_ = 0;
  std::optional<BandDiscriminator> discriminator_;
  std::optional<StartStopTones> tones_;

  // The receiver's lines, as the card's blocks show them.
  long line_ = -1;  // the block in flight; the receiver pairs lines 0-1, 2-3, ...
  std::uint64_t line_first_ = 0, next_index_ = 0;
  std::vector<float> places_;
  // The blocks before, with their first sample: a start tone heard through a
  // fade is known to have ended only a second or so after it did.
  struct HeardBlock {
    std::uint64_t First = 0;
    std::vector<float> Places;
  };
  static constexpr std::size_t kBlocksKept = 4;
  std::deque<HeardBlock> earlier_;
  std::optional<std::uint8_t> typed_;                  // at the end of the last line
  std::deque<double> lengths_;                         // of the last lines with nothing typed
  std::deque<std::pair<long, double>> steady_starts_;  // line number, first sample
  double normal_line_ = 0;                             // samples from one line start to the next
  double nudge_tick_ = 0;                              // a timer tick while nudging, in samples
  // From a block's end until the receiver takes a key: a sample or so when the
  // card's interrupt is served at once; measured at each Backspace.
  double key_delay_ = 1;
  bool nudging_ = false;
  bool nudge_armed_ = true;  // the next Backspace starts a nudge
  int nudge_lines_ = 0;

  std::deque<std::uint8_t> pending_;  // one a line, as the receiver reads them
  Stage stage_ = Stage::kListening;
  bool may_grab_ = true;                // no grab yet, or a start tone since the last
  bool grab_typed_ = false;             // and no grab file written yet
  std::uint64_t clears_ = 0;            // screens cleared for a start tone
  std::string clear_note_, grab_note_;  // the acts' lines, for when the key goes

  // Phasing.
  std::optional<SenderLineGrid> grid_;
  std::optional<std::uint64_t> start_tone_end_;  // where the first phasing line begins
  std::optional<double> phasing_start_;          // as the places show it, when they do
  std::optional<PulseEdge> edge_;
  // The pulse's leading edges seen since the start tone: where the line
  // start lies on the pulse is voted on by the first of them.
  std::vector<double> leadings_;
  // The strength of the lines heard (their mean power), for telling a faded
  // line from one that shows something else than phasing.
  double power_sum_ = 0;
  std::deque<double> line_powers_;
  bool Faded() const;
  int polarity_ = 0;  // of the pulse, as the phasing lines read show it
  // Whether a line that read as no phasing line still shows the pulse where
  // the lines before put it.
  bool PulseWhereExpected() const;
  // Whether this line starts where phasing of the usual length for the
  // sender's form ends.
  bool AtUsualEnd() const;
  std::deque<double> widths_;
  int phasing_lines_ = 0, lines_without_ = 0, lines_on_chart_ = 0;
  std::optional<double> first_need_;
  bool phased_ = false;
  bool nudge_useless_ = false;  // the nudge does not move the picture
};

}  // namespace host
