#include "platform/host/operator/Operator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace host {

namespace {

// How late after a block's end the receiver takes a key, at the most, in samples.
constexpr double kMostKeyDelay = 100;
// Widths of the pulse seen with both edges, for lines that show only one.
constexpr std::size_t kWidthsKept = 9;
// Lines with nothing typed, for the receiver's line to a fraction of a sample;
// one further than this from their median had a key of someone else's.
constexpr std::size_t kLineLengthsKept = 20;
constexpr double kLineLengthsAgree = 3;
// The start tone's end is known to a window (50 ms) from its windows; the
// places around it tell where the phasing lines began, to a sample or two.
constexpr double kToneEndSearch = 600;
// Line starts kept since the timer last changed. A receiver that a busy host
// let run late starts one block a millisecond or two after its tick; the
// median of these tells where the timer stands, whatever one late line says.
constexpr std::size_t kSteadyStartsKept = 5;
constexpr std::size_t kLeastSteadyStarts = 3;
// The first leading edges after the start tone vote on where the line start lies on the pulse.
constexpr std::size_t kEdgeVotes = 5;
// Lines whose strength is the measure for a faded one: below this share of the
// strong ones' (a fifth of the lines kept, the strongest aside), a line that
// shows no phasing pulse tells nothing.
constexpr std::size_t kLinePowersKept = 20;
constexpr double kFadedShare = 0.3;
// Of the pulse's place, the share of the pulse's colour that still shows a phasing line.
constexpr double kPulseStillShown = 0.6;
constexpr double kBackgroundStillShown = 0.85;

std::string Printed(const char* format, double a, double b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

double Median(std::deque<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// x moved by whole periods to lie within half a period of near.
double Near(double x, double near, double period) {
  return x + std::round((near - x) / period) * period;
}

}  // namespace

Operator::Operator(pc::Machine& machine, std::function<FaxBand()> band, LocalDateTime start)
    : machine_(machine), band_(std::move(band)), start_(start) {}

void Operator::Begin(double sample_rate) {
  rate_ = sample_rate;
  discriminator_.emplace(sample_rate, band_());
  tones_.emplace(sample_rate);
  normal_line_ = sample_rate / 2;
  // Until a nudge line has passed and shown it.
  nudge_tick_ = receiver::kNudgeDivisor / receiver::kTimerHz * sample_rate;
  begun_ = true;
}

void Operator::Hear(const pc::SoundCardDsp::HeardSpan& span) {
  if (!begun_) Begin(span.SampleRate);
  if (span.BlockStart) StartLine(span.First);
  // Between blocks the card does not listen: the tone's phase is lost there.
  if (span.First != next_index_) discriminator_->Restart();
  for (std::size_t i = 0; i < span.Count; ++i) {
    const double x = (static_cast<int>(span.Samples[i]) - 128) / 128.0;
    power_sum_ += x * x;
    const float place = discriminator_->Take(span.Samples[i]);
    places_.push_back(place);
    if (auto event = tones_->Take(span.First + i, span.Samples[i], place)) OnTone(*event);
  }
  next_index_ = span.First + span.Count;
  if (span.BlockEnd) EndLine();
}

void Operator::StartLine(std::uint64_t first) {
  if (line_ >= 0) {
    // How long the last line lasted tells the line clock's rates.
    const double length = static_cast<double>(first - line_first_);
    if (!typed_ && !nudging_) {
      lengths_.push_back(length);
      if (lengths_.size() > kLineLengthsKept) lengths_.pop_front();
      const double median = Median(lengths_);
      double sum = 0;
      int agreeing = 0;
      for (double kept : lengths_)
        if (std::fabs(kept - median) <= kLineLengthsAgree) sum += kept, ++agreeing;
      normal_line_ = sum / agreeing;
    } else if (!typed_ && nudging_) {
      nudge_tick_ = length / receiver::kNormalTicksPerLine;
    } else if (*typed_ == kBackspace) {
      // The timer started a new period when the receiver took the key, a
      // little after the block's end on a live input.
      const double block = static_cast<double>(places_.size());
      key_delay_ =
          std::clamp(length - block - (nudging_ ? nudge_tick_ : Tick()), 0.0, kMostKeyDelay);
    }
  }
  ++line_;
  HeardBlock block{line_first_, {}};
  if (earlier_.size() >= kBlocksKept) {
    block.Places.swap(earlier_.front().Places);
    earlier_.pop_front();
  }
  block.Places.swap(places_);
  earlier_.push_back(std::move(block));
  line_first_ = first;
  places_.clear();
  if (typed_ || nudging_) steady_starts_.clear();
  steady_starts_.push_back({line_, static_cast<double>(first)});
  if (steady_starts_.size() > kSteadyStartsKept) steady_starts_.pop_front();
  // The receiver writes a grab before it starts the next line.
  if (grab_typed_) {
    grab_typed_ = false;
    Act(grab_note_ + ", grab typed but no grab file written");
  }
}

void Operator::EndLine() {
  if (!places_.empty()) {
    line_powers_.push_back(power_sum_ / static_cast<double>(places_.size()));
    if (line_powers_.size() > kLinePowersKept) line_powers_.pop_front();
  }
  power_sum_ = 0;
  std::optional<std::uint8_t> key;
  if (!pending_.empty()) {
    key = pending_.front();
    pending_.pop_front();
  }
  if (stage_ == Stage::kReceiving && lines_on_chart_ < kLinesRechecked) {
    // A faded line tells nothing either way: the lines rechecked are heard ones.
    if (!Faded()) ++lines_on_chart_;
    if (StillPhasing()) {
      // The chart had not begun: a phasing line misread in the noise.
      stage_ = Stage::kPhasing;
      lines_without_ = 0;
    }
  }
  if (stage_ == Stage::kPhasing) {
    const std::optional<std::uint8_t> steered = Phase(!key);
    if (!key) key = steered;
  }
  typed_ = key;
  if (key) Type(*key);
}

void Operator::OnTone(const StartStopTones::Event& event) {
  const bool start = event.Hz != kStopHz;
  const double seconds = static_cast<double>(event.Last - event.Began) / rate_;
  const char* form = event.Plain ? "%.0f Hz, plain, %.1f s" : "%.0f Hz, %.1f s";
  if (event.What == StartStopTones::Event::kHeld) {
    readout_ = start ? Printed("operator: start tone %.0f Hz", event.Hz) : "operator: stop tone";
    if (!start && heard_.StopTone) heard_.StopTone(static_cast<double>(event.Began));
    if (!start && may_grab_) {
      pending_.push_back(kGrab);
      grab_for_ = ChartEnd::kStopTone;
      may_grab_ = false;
      stage_ = Stage::kListening;
      grab_note_ = "stop tone heard (" + Printed(form, event.Hz, seconds) + ")";
    }
    return;
  }
  if (!start) return;
  // A chart a start tone began whose stop tone never came would be cleared
  // away unsaved: grab it first.
  if (stage_ == Stage::kReceiving && may_grab_) {
    pending_.push_back(kGrab);
    grab_for_ = ChartEnd::kStartTone;
    grab_note_ = "start tone heard before the stop tone (" + Printed(form, event.Hz, seconds) +
                 "), the chart grabbed first";
  }
  if (nudging_) pending_.push_back(kBackspace);
  pending_.push_back(kClear);
  clear_note_ = "start tone heard (" + Printed(form, event.Hz, seconds) + "), screen cleared";
  stage_ = Stage::kPhasing;
  grid_.emplace(rate_ / 2);
  phasing_start_ = PhasingStartNear(event.Last);
  start_tone_end_ =
      phasing_start_ ? static_cast<std::uint64_t>(std::llround(*phasing_start_)) : event.Last;
  edge_.reset();
  polarity_ = 0;
  leadings_.clear();
  widths_.clear();
  phasing_lines_ = lines_without_ = 0;
  first_need_.reset();
  phased_ = nudge_useless_ = false;
  may_grab_ = true;
  if (heard_.StartTone)
    heard_.StartTone(phasing_start_ ? *phasing_start_ : static_cast<double>(event.Last),
                     event.Hz == kStartStopHz[1] ? 288 : 576);
}

bool Operator::AtUsualEnd() const {
  // fldigi centres the pulse on the line start and phases for 10 s, the
  // stations put it on the leading edge and phase for 30 s.
  const std::size_t length = edge_ == PulseEdge::kCentre ? 1 : 2;
  const double start = static_cast<double>(line_first_), end = PhasingEnds(length);
  return start - normal_line_ / 2 <= end && end < start + normal_line_ / 2;
}

bool Operator::PulseWhereExpected() const {
  if (!grid_ || !grid_->Ready() || !edge_ || polarity_ == 0) return false;
  const double width = PulseWidth();
  const double start = static_cast<double>(line_first_);
  const double leading =
      grid_->NextStartFrom(start) - start - PastLeading(width) + discriminator_->Delay();
  const double line = SenderLine();
  const double pulse = ShareTowards(places_, line, leading, width, polarity_);
  const double background = ShareTowards(places_, line, leading + width, line - width, -polarity_);
  return !std::isnan(pulse) && !std::isnan(background) && pulse >= kPulseStillShown &&
         background >= kBackgroundStillShown;
}

bool Operator::Faded() const {
  if (line_powers_.size() < 2) return false;
  std::vector<double> powers(line_powers_.begin(), line_powers_.end());
  std::sort(powers.begin(), powers.end());
  const double strong = powers[powers.size() * 4 / 5];
  return line_powers_.back() < kFadedShare * strong;
}

std::optional<std::uint8_t> Operator::Phase(bool may_type) {
  const PhasingReading reading = ReadPhasingLine(places_, SenderLine());
  // A faded line shows no pulse, and no chart either: it is left out.
  if (!reading.Phasing && Faded()) {
    // Phasing that a fade hides when it usually ends: the chart is taken to
    // begin then, and the lines after it tell whether it did.
    if (may_type && phasing_lines_ >= kLeastPhasingLines && grid_->Ready() && AtUsualEnd())
      return ChartBegins();
  }
  // A line that tells nothing new: the way chosen goes on from the lines before.
  if (!reading.Phasing && (Faded() || PulseWhereExpected()))
    return may_type && grid_->Ready() ? Steer() : std::nullopt;
  if (!reading.Phasing) {
    ++lines_without_;
    if (phasing_lines_ >= kLeastPhasingLines) return may_type ? ChartBegins() : std::nullopt;
    if (lines_without_ > kMostLinesWithoutPhasing) {
      stage_ = Stage::kReceiving;
      lines_on_chart_ = kLinesRechecked;
      readout_ = "operator: receiving, no phasing seen";
    }
    return std::nullopt;
  }
  ++phasing_lines_;
  lines_without_ = 0;
  polarity_ = reading.Polarity;
  // The line in which the start tone ended shows its last swing as a pulse.
  const bool after_tone = !start_tone_end_ || line_first_ >= *start_tone_end_;
  if (auto start = after_tone ? LineStartIn(reading) : std::nullopt) {
    grid_->Add(static_cast<double>(line_first_) + *start);
    if (heard_.LineStart) heard_.LineStart(static_cast<double>(line_first_) + *start);
  }
  // Steered as soon as a few lines agree: phasing may last only a few
  // seconds. Until the sender's period is measured it is taken as the
  // nominal one, and a correction follows once it is.
  if (!may_type || !grid_->Ready()) return std::nullopt;
  return Steer();
}

std::optional<double> Operator::PhasingStartNear(std::uint64_t index) const {
  // The blocks kept and this one, with what the card did not hear between them.
  const std::uint64_t first = earlier_.empty() ? line_first_ : earlier_.front().First;
  const std::size_t before = static_cast<std::size_t>(line_first_ - first);
  std::vector<float> heard(before + places_.size(), std::numeric_limits<float>::quiet_NaN());
  for (const HeardBlock& block : earlier_) {
    const auto at = static_cast<std::size_t>(block.First - first);
    std::copy_n(block.Places.begin(), std::min(block.Places.size(), before - at),
                heard.begin() + static_cast<std::ptrdiff_t>(at));
  }
  std::copy(places_.begin(), places_.end(), heard.begin() + static_cast<std::ptrdiff_t>(before));
  const double at = static_cast<double>(index) - static_cast<double>(first);
  const std::optional<long> found =
      FindPhasingStart(heard, std::lround(at - kToneEndSearch), std::lround(at + kToneEndSearch));
  if (!found) return std::nullopt;
  return static_cast<double>(first) + static_cast<double>(*found);
}

void Operator::VoteEdge(double width) {
  if (!phasing_start_ || leadings_.size() > kEdgeVotes || leadings_.empty()) return;
  // How far past each leading edge the phasing began.
  const double begun = *phasing_start_ - discriminator_->Delay();
  std::deque<double> pasts;
  for (double leading : leadings_) pasts.push_back(Near(begun, leading, SenderLine()) - leading);
  const PulseEdge edge = EdgeOf(Median(pasts), width);
  if (edge_ == edge) return;
  const bool relay = edge_.has_value();
  edge_ = edge;
  if (!relay) return;
  // The line being read is laid by the caller.
  grid_->Clear();
  for (std::size_t k = 0; k + 1 < leadings_.size(); ++k)
    grid_->Add(leadings_[k] + PastLeading(width));
}

PulseEdge Operator::EdgeOf(double past, double width) const {
  const std::pair<PulseEdge, double> edges[] = {
      {PulseEdge::kLeading, 0}, {PulseEdge::kCentre, width / 2}, {PulseEdge::kTrailing, width}};
  // Where a fade has moved the phasing's beginning, it may lie halfway
  // between two of them: only one near it tells.
  for (const auto& [edge, at] : edges)
    if (std::fabs(past - at) <= width / 6) return edge;
  // The phasing began elsewhere: the stations' custom, the leading edge.
  return PulseEdge::kLeading;
}

bool Operator::StillPhasing() const {
  const PhasingReading reading = ReadPhasingLine(places_, SenderLine());
  if (!reading.Phasing || !grid_ || !grid_->Ready() || !edge_) return reading.Phasing;
  // A phasing line goes on where the lines before put the line start; a
  // chart's first rows may hold a bar like the pulse anywhere.
  const double width = PulseWidth();
  const std::optional<double> pulse = PulseStart(reading, width);
  if (!pulse) return false;
  const double at = static_cast<double>(line_first_) + *pulse + PastLeading(width);
  return std::fabs(Near(grid_->NextStartFrom(at), at, SenderLine()) - at) <= SenderLineGrid::kStray;
}

double Operator::PulseWidth() const {
  return widths_.empty() ? SenderLine() * 0.05 : Median(widths_);
}

std::optional<double> Operator::LineStartIn(const PhasingReading& reading) {
  const double line = SenderLine();
  if (!std::isnan(reading.Leading) && !std::isnan(reading.Trailing)) {
    const double width =
        Near(reading.Trailing, reading.Leading + line * 0.05, line) - reading.Leading;
    if (width > line * 0.02 && width < line * 0.1) {
      widths_.push_back(width);
      if (widths_.size() > kWidthsKept) widths_.pop_front();
    }
  }
  const double width = PulseWidth();
  const std::optional<double> pulse = PulseStart(reading, width);
  if (!pulse) return std::nullopt;
  if (!phasing_start_ && !edge_) edge_ = PulseEdge::kLeading;
  if (leadings_.size() <= kEdgeVotes)
    leadings_.push_back(static_cast<double>(line_first_) + *pulse);
  VoteEdge(width);
  return *pulse + PastLeading(width);
}

double Operator::PastLeading(double width) const {
  if (edge_ == PulseEdge::kCentre) return width / 2;
  if (edge_ == PulseEdge::kTrailing) return width;
  return 0;
}

std::optional<double> Operator::PulseStart(const PhasingReading& reading, double width) const {
  const double line = SenderLine();
  const double delay = discriminator_->Delay();
  const bool leading = !std::isnan(reading.Leading), trailing = !std::isnan(reading.Trailing);
  const double from_leading = reading.Leading - delay;
  const double from_trailing = reading.Trailing - delay - width;
  if (leading && trailing) {
    const double other = Near(from_trailing, from_leading, line);
    // Both edges tell the same start; when they disagree the nearer edge is the sharper.
    return std::fabs(other - from_leading) < 6 ? (from_leading + other) / 2 : from_leading;
  }
  if (leading) return from_leading;
  if (trailing) return from_trailing;
  return std::nullopt;
}

double Operator::SteadyStart() const {
  if (steady_starts_.size() < kLeastSteadyStarts) return static_cast<double>(line_first_);
  std::deque<double> carried;
  for (const auto& [line, first] : steady_starts_)
    carried.push_back(first + static_cast<double>(line_ - line) * normal_line_);
  return Median(carried);
}

double Operator::LinesToChart(double start) const {
  if (!start_tone_end_) return 0;
  return std::max(0.0, (PhasingEnds(LengthAhead()) - start) / normal_line_);
}

Operator::Need Operator::Needed(double start, long line) const {
  const double length = SenderLine();
  const double sender_start = grid_->NextStartFrom(start - kKeptWithin);
  Need need{sender_start - start, true};
  if (start_tone_end_) {
    need.Samples += (length - normal_line_) * LinesToChart(start);
    // The first phasing line follows the start tone. The receiver paints a row
    // from an even line and the odd one after it; the sender's rows begin on
    // the first phasing line's parity (phasing lasts an even number of lines).
    const double first = grid_->NextStartFrom(static_cast<double>(*start_tone_end_) - length / 4);
    const long sender_line = std::lround((sender_start - first) / length);
    need.PairsRight = ((line - sender_line) % 2 + 2) % 2 == 0;
  }
  return need;
}

double Operator::PairShift() const {
  const double block = static_cast<double>(places_.size());
  return 2 * (block + key_delay_) + Tick() + nudge_tick_ - 2 * normal_line_;
}

double Operator::PhasingEnds(std::size_t length) const {
  const double tone_end = start_tone_end_ ? static_cast<double>(*start_tone_end_) : 0;
  return tone_end + kPhasingSeconds[length] * rate_;
}

std::size_t Operator::LengthAhead() const {
  std::size_t length = 0;
  // Phasing went on past a length when a line that started after it still
  // showed the pulse.
  while (length + 1 < std::size(kPhasingSeconds) &&
         static_cast<double>(line_first_) > PhasingEnds(length) + Tick())
    ++length;
  return length;
}

bool Operator::LeftAlone(double need) const {
  // A phased picture that has moved off is brought back while there is time
  // for it; close to the chart only a larger error is worth the risk.
  const double lines_left =
      (PhasingEnds(LengthAhead()) - static_cast<double>(line_first_)) / normal_line_;
  const bool early_kept = phased_ && need < 0 && need >= -kEarlyKept;
  return early_kept ||
         std::fabs(need) <=
             (phased_ && lines_left <= kLinesForACorrection ? kKeptWithin : kPhasedWithin);
}

std::optional<Operator::Plan> Operator::Choose(const Need& need, double next) const {
  const double tick = Tick(), step = NudgeStep(), pair = PairShift(), line = SenderLine();
  std::optional<Plan> fastest, fastest_paired, fastest_next;
  for (int lines_later = 0; lines_later < 4; ++lines_later) {
    const double samples = need.Samples + lines_later * line;
    const bool paired = need.PairsRight == (lines_later % 2 == 0);
    for (int pairs = 0; pairs <= kMostPairs; ++pairs)
      for (int nudge = 0; nudge <= kLongestNudge - (nudging_ ? nudge_lines_ : 0); ++nudge) {
        if (!nudging_ && pairs == 0 && nudge > 0) break;
        const double left = samples - nudge * step - pairs * pair;
        const long ticks = std::lround(left / tick);
        if (ticks < 0) continue;
        if (!nudging_ && pairs == 0 && ticks == 0 ? !LeftAlone(left)
                                                  : std::fabs(left - ticks * tick) > kPhasedWithin)
          continue;
        Plan plan{lines_later, nudge, pairs, ticks, samples, 0};
        plan.Keys =
            (nudging_ ? 1 : 0) + nudge + 2 * pairs +
            static_cast<int>((ticks + receiver::kLargestShift - 1) / receiver::kLargestShift);
        plan.Lines = plan.Keys + samples / normal_line_;
        if (!fastest || plan.Lines < fastest->Lines) fastest = plan;
        if (lines_later == 0 && (!fastest_next || plan.Lines < fastest_next->Lines))
          fastest_next = plan;
        if (paired && (!fastest_paired || plan.Lines < fastest_paired->Lines))
          fastest_paired = plan;
      }
  }
  // Phasing may end at any of the usual lengths. By the first one still
  // ahead: the sender's rows paired as the receiver pairs them if that can be
  // done by then, else the line start at least. A plan cut short by the chart
  // leaves the line start off by what it had still to do; pairs of Backspace
  // sweep it through a whole line, a nudge only through what is left of a
  // tick: when neither is done by the first length, the way to the next line
  // start serves while it is done by the second. Nothing new is begun in the
  // line that may be the chart's first.
  for (std::size_t length = LengthAhead(); length < std::size(kPhasingSeconds); ++length) {
    const double left = (PhasingEnds(length) - next) / normal_line_;
    if (left <= 0 && !nudging_) {
      Plan hold;
      hold.Hold = true;
      return hold;
    }
    if (fastest_paired && fastest_paired->Lines <= left) return fastest_paired;
    if (fastest && fastest->Lines <= left) return fastest;
    if (length + 1 < std::size(kPhasingSeconds) && fastest_next &&
        fastest_next->Lines <= (PhasingEnds(length + 1) - next) / normal_line_)
      return fastest_next;
  }
  return fastest_paired ? fastest_paired : fastest;
}

std::optional<std::uint8_t> Operator::Steer() {
  const double tick = Tick();
  const double line = SenderLine();
  if (nudging_) {
    ++nudge_lines_;
    // Each line of the nudge starts this much later than a normal line would
    // (or earlier, with a sweep delay above the nudge's divisor); Backspace
    // now restarts the timer as the block ends, at the normal rate. Stop when
    // whole ticks can do the rest, or when stopping and going round again
    // with pairs of Backspace (each a little earlier) gets there sooner.
    const double if_stopped = static_cast<double>(line_first_ + places_.size()) + key_delay_ + tick;
    const Need need = Needed(if_stopped, line_ + 1);
    const std::optional<Plan> plan = Choose(need, if_stopped);
    readout_ = Printed("operator: phasing, nudging, %.0f px to go",
                       Pixels(std::fmod(plan && !plan->Hold ? plan->Samples : need.Samples, line)));
    if (std::fabs(NudgeStep()) < 1) nudge_useless_ = true;
    if (nudge_useless_ || nudge_lines_ > kLongestNudge || !plan) return kBackspace;
    if (plan->Hold || plan->Nudge > 0) return std::nullopt;
    // Ending the nudge may be all there was to do: phased from the next line.
    if (plan->Pairs == 0 && plan->Ticks == 0) {
      phased_ = true;
      if (!first_need_) first_need_ = plan->Samples;
    }
    return kBackspace;
  }
  const double next = SteadyStart() + normal_line_;
  const Need aimed = Needed(next, line_ + 1);
  const std::optional<Plan> plan = Choose(aimed, next);
  if (plan && plan->Hold) return std::nullopt;
  const double need = plan ? plan->Samples : aimed.Samples + (aimed.PairsRight ? 0 : line);
  if (!first_need_) first_need_ = need;
  phased_ = plan ? plan->Keys == 0 : LeftAlone(need);
  if (phased_) {
    readout_ = "operator: phased, waiting for the chart";
    return std::nullopt;
  }
  readout_ = Printed("operator: phasing, %.0f px to go", Pixels(std::fmod(need, line)));
  if (nudge_useless_) {
    // The nudge's divisor is the sweep delay's: within half a tick is all there is.
    const long ticks = std::lround(need / tick);
    if (ticks >= 1) return Digit(ticks);
    phased_ = true;
    return std::nullopt;
  }
  if (!plan) return kBackspace;  // a nudge shows what the line clock does
  // Whole ticks first: should phasing end before the rest is done, the line
  // start is then off by less than a tick. What whole ticks cannot reach, a
  // nudge brings within a tick (with Backspace after a grab ended a nudge,
  // this one re-arms it first).
  if (plan->Ticks >= 1) return Digit(plan->Ticks);
  return kBackspace;
}

std::optional<std::uint8_t> Operator::ChartBegins() {
  stage_ = Stage::kReceiving;
  if (heard_.ChartBegins) heard_.ChartBegins(static_cast<double>(line_first_));
  const double line = SenderLine();
  if (!grid_->Ready()) {
    Act("phasing ended unmeasured; the chart starts at the top");
    lines_on_chart_ = 0;
    return kTop;
  }
  if (nudging_) {
    // The chart goes to the top now, and the nudge ends with the next line:
    // from then on the line start stands where the lines measured put it.
    pending_.push_back(kBackspace);
    lines_on_chart_ = kLinesRechecked;
    const double stopped = static_cast<double>(line_first_) + NudgeLine() +
                           static_cast<double>(places_.size()) + key_delay_ + Tick();
    const double off = Near(grid_->NextStartFrom(stopped), stopped, line) - stopped;
    Act(
        Printed("phasing ended before it was done, while nudging; the line start %.0f px from the "
                "left edge; the chart starts at the top",
                Pixels(off)));
    return kTop;
  }
  const double start = static_cast<double>(line_first_);
  const double off = Near(grid_->NextStartFrom(start), start, line) - start;
  if (phased_)
    Act(
        Printed("phased by %.0f px, the line start %.1f px from the left edge; the chart "
                "starts at the top",
                Pixels(std::fmod(*first_need_, line)), Pixels(off)));
  else
    Act(
        Printed("phasing ended before it was done; the line start %.0f px from the left edge; the "
                "chart starts at the top",
                Pixels(off)));
  lines_on_chart_ = 0;
  return kTop;
}

void Operator::Type(std::uint8_t key) {
  machine_.keyboard().TypeCharacter(key);
  switch (key) {
    case kBackspace:
      nudging_ = nudge_armed_;
      nudge_armed_ = !nudge_armed_;
      if (nudging_) nudge_lines_ = 0;
      break;
    case kClear:
      ++clears_;
      Act(clear_note_);
      break;
    case kGrab:
      // The grab restarts the line clock at the sweep delay; the nudge's
      // Backspace state stays as it was.
      nudging_ = false;
      grab_typed_ = true;
      if (grab_typed_call_) grab_typed_call_(grab_for_);
      break;
    default:
      break;
  }
}

void Operator::Written(const std::string& name) {
  if (!grab_typed_) return;
  grab_typed_ = false;
  Act(grab_note_ + ", " + name + " written");
}

void Operator::Act(const std::string& what) {
  const std::string time = TimeOfDay();
  std::fprintf(stderr, "operator at %s: %s\n", time.c_str(), what.c_str());
  readout_ = "operator at " + time + ": " + what;
  acts_.push_back({machine_.clock().Now(), what});
  if (acts_.size() > kActsKept) acts_.pop_front();
}

std::string Operator::TimeOfDay() const {
  const double since_midnight = start_.Hour * 3600.0 + start_.Minute * 60.0 + start_.Second +
                                static_cast<double>(machine_.clock().Now()) / pc::kSecond;
  const auto seconds = static_cast<long>(since_midnight) % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

}  // namespace host
