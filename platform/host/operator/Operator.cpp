#include "platform/host/operator/Operator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

namespace {

// The receiver measures a pixel from every eighth sample at 10000 a second.
constexpr double kPixelsPerSecond = 1250;
// Backspace runs the timer at the receiver's nudge divisor, of the timer's
// 1193182 Hz input clock; measured once a nudge line has passed.
constexpr double kNudgeDivisor = 59876;
constexpr double kTimerHz = 1193182;
// How late after a block's end the receiver takes a key, at the most, in samples.
constexpr double kMostKeyDelay = 100;
// Widths of the pulse seen with both edges, for lines that show only one.
constexpr std::size_t kWidthsKept = 9;
// Lines with nothing typed, for the receiver's line to a fraction of a sample;
// one further than this from their median had a key of someone else's.
constexpr std::size_t kLineLengthsKept = 20;
constexpr double kLineLengthsAgree = 3;
// Line starts kept since the timer last changed. A receiver that a busy host
// let run late starts one block a millisecond or two after its tick; the
// median of these tells where the timer stands, whatever one late line says.
constexpr std::size_t kSteadyStartsKept = 5;
constexpr std::size_t kLeastSteadyStarts = 3;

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
  samples_per_pixel_ = sample_rate / kPixelsPerSecond;
  discriminator_.emplace(sample_rate, band_());
  tones_.emplace(sample_rate);
  normal_line_ = sample_rate / 2;
  nudge_tick_ = kNudgeDivisor / kTimerHz * sample_rate;
  begun_ = true;
}

void Operator::Hear(const pc::SoundCardDsp::HeardSpan& span) {
  if (!begun_) Begin(span.SampleRate);
  if (span.BlockStart) StartLine(span.First);
  // Between blocks the card does not listen: the tone's phase is lost there.
  if (span.First != next_index_) discriminator_->Restart();
  for (std::size_t i = 0; i < span.Count; ++i) {
    const float place = discriminator_->Take(span.Samples[i]);
    places_.push_back(place);
    if (auto event = tones_->Take(span.First + i, place)) OnTone(*event);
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
      nudge_tick_ = length / 10;
    } else if (*typed_ == kBackspace) {
      // The timer started a new period when the receiver took the key, a
      // little after the block's end on a live input.
      const double block = static_cast<double>(places_.size());
      key_delay_ =
          std::clamp(length - block - (nudging_ ? nudge_tick_ : Tick()), 0.0, kMostKeyDelay);
    }
  }
  ++line_;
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
  std::optional<std::uint8_t> key;
  if (!pending_.empty()) {
    key = pending_.front();
    pending_.pop_front();
  }
  if (stage_ == Stage::kReceiving && lines_on_chart_ < kLinesRechecked) {
    ++lines_on_chart_;
    if (ReadPhasingLine(places_, SenderLine()).Phasing) {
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

void Operator::OnTone(const ToneAlternation::Event& event) {
  const bool start = event.Hz != kStopAlternationHz;
  const double seconds = static_cast<double>(event.Last - event.Began) / rate_;
  if (event.What == ToneAlternation::Event::kHeld) {
    readout_ = start ? Printed("operator: start tone %.0f Hz", event.Hz) : "operator: stop tone";
    if (!start && may_grab_) {
      pending_.push_back(kGrab);
      may_grab_ = false;
      stage_ = Stage::kListening;
      grab_note_ = Printed("stop tone heard (%.0f Hz, %.1f s)", event.Hz, seconds);
    }
    return;
  }
  if (!start) return;
  if (nudging_) pending_.push_back(kBackspace);
  pending_.push_back(kClear);
  clear_note_ = Printed("start tone heard (%.0f Hz, %.1f s), screen cleared", event.Hz, seconds);
  stage_ = Stage::kPhasing;
  grid_.emplace(rate_ / 2);
  start_tone_end_ = event.Last;
  widths_.clear();
  phasing_lines_ = lines_without_ = 0;
  first_need_.reset();
  phased_ = nudge_useless_ = false;
  may_grab_ = true;
}

std::optional<std::uint8_t> Operator::Phase(bool may_type) {
  const PhasingReading reading = ReadPhasingLine(places_, SenderLine());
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
  // The line in which the start tone ended shows its last swing as a pulse.
  const bool after_tone = !start_tone_end_ || line_first_ >= *start_tone_end_;
  if (auto start = after_tone ? LineStartIn(reading) : std::nullopt)
    grid_->Add(static_cast<double>(line_first_) + *start);
  // Steered once the sender's period is known: a guess at it would send the
  // line start off again before the chart begins.
  if (!may_type || !grid_->Settled()) return std::nullopt;
  return Steer();
}

std::optional<double> Operator::LineStartIn(const PhasingReading& reading) {
  const double line = SenderLine();
  const double delay = discriminator_->Delay();
  const bool leading = !std::isnan(reading.Leading), trailing = !std::isnan(reading.Trailing);
  if (leading && trailing) {
    const double width =
        Near(reading.Trailing, reading.Leading + line * 0.05, line) - reading.Leading;
    if (width > line * 0.02 && width < line * 0.1) {
      widths_.push_back(width);
      if (widths_.size() > kWidthsKept) widths_.pop_front();
    }
  }
  const double width = widths_.empty() ? line * 0.05 : Median(widths_);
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
  const double chart = static_cast<double>(*start_tone_end_) + kUsualPhasingSeconds * rate_;
  return std::max(0.0, (chart - start) / normal_line_);
}

double Operator::Needed(double start, long line) const {
  const double length = SenderLine();
  const double sender_start = grid_->NextStartFrom(start - kKeptWithin);
  double need = sender_start - start;
  if (start_tone_end_) {
    need += (length - normal_line_) * LinesToChart(start);
    // The first phasing line follows the start tone. The receiver paints a row
    // from an even line and the odd one after it; the sender's rows begin on
    // the first phasing line's parity (phasing lasts an even number of lines).
    const double first = grid_->NextStartFrom(static_cast<double>(*start_tone_end_) - length / 4);
    const long sender_line = std::lround((sender_start - first) / length);
    if (((line - sender_line) % 2 + 2) % 2 != 0) need += length;
  }
  return need;
}

std::optional<std::uint8_t> Operator::Steer() {
  const double tick = Tick();
  const double line = SenderLine();
  if (nudging_) {
    ++nudge_lines_;
    // Each line of the nudge starts this much later than a normal line would
    // (or earlier, with a sweep delay above the nudge's divisor); Backspace
    // now restarts the timer as the block ends, at the normal rate. Stop when
    // whole ticks can do the rest.
    const double step = std::fabs(10 * nudge_tick_ - normal_line_);
    const double if_stopped = static_cast<double>(line_first_ + places_.size()) + key_delay_ + tick;
    const double need = Needed(if_stopped, line_ + 1);
    const double rest = need - std::floor(need / tick) * tick;
    const double off = std::min(rest, tick - rest);
    readout_ = Printed("operator: phasing, nudging, %.0f px to go", Pixels(std::fmod(need, line)));
    if (step < 1) nudge_useless_ = true;
    if (nudge_useless_ || off <= step / 2 + 0.5 || nudge_lines_ > kLongestNudge) return kBackspace;
    return std::nullopt;
  }
  const double need = Needed(SteadyStart() + normal_line_, line_ + 1);
  if (!first_need_) first_need_ = need;
  // A phased picture that has moved off is brought back while there is time
  // for it; close to the chart only a larger error is worth the risk.
  const bool time_left = LinesToChart(static_cast<double>(line_first_)) > kLinesForACorrection;
  const bool early_kept = phased_ && need < 0 && need >= -kEarlyKept;
  phased_ = early_kept || std::fabs(need) <= (phased_ && !time_left ? kKeptWithin : kPhasedWithin);
  if (phased_) {
    readout_ = "operator: phased, waiting for the chart";
    return std::nullopt;
  }
  readout_ = Printed("operator: phasing, %.0f px to go", Pixels(std::fmod(need, line)));
  const long ticks = std::lround(need / tick);
  const bool whole = std::fabs(need - static_cast<double>(ticks) * tick) <= kPhasedWithin;
  if (ticks >= 1 && (whole || nudge_useless_))
    return static_cast<std::uint8_t>('0' + std::min(ticks, 9L));
  if (nudge_useless_) {
    // The nudge's divisor is the sweep delay's: within half a tick is all there is.
    phased_ = true;
    return std::nullopt;
  }
  // What whole ticks cannot reach, a nudge brings within a tick (with
  // Backspace after a grab ended a nudge, this one re-arms it first).
  return kBackspace;
}

std::optional<std::uint8_t> Operator::ChartBegins() {
  if (nudging_) {
    // Stop the drift first; the chart goes to the top a line later.
    pending_.push_back(kTop);
    stage_ = Stage::kReceiving;
    lines_on_chart_ = kLinesRechecked;
    top_note_ = "phasing ended while nudging; the chart starts at the top";
    return kBackspace;
  }
  const double line = SenderLine();
  if (grid_->Ready()) {
    const double start = static_cast<double>(line_first_);
    const double off = Near(grid_->NextStartFrom(start), start, line) - start;
    if (phased_)
      Act(
          Printed("phased by %.0f px, the line start %.1f px from the left edge; the chart "
                  "starts at the top",
                  Pixels(std::fmod(*first_need_, line)), Pixels(off)));
    else
      Act(
          Printed("phasing ended with the line start %.0f px from the left edge; the chart "
                  "starts at the top",
                  Pixels(off)));
  } else {
    Act("phasing ended unmeasured; the chart starts at the top");
  }
  stage_ = Stage::kReceiving;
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
      Act(clear_note_);
      break;
    case kTop:
      if (!top_note_.empty()) Act(top_note_);
      top_note_.clear();
      break;
    case kGrab:
      // The grab restarts the line clock at the sweep delay; the nudge's
      // Backspace state stays as it was.
      nudging_ = false;
      grab_typed_ = true;
      if (grab_typed_call_) grab_typed_call_();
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
