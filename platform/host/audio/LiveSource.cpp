#include "platform/host/audio/LiveSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace host {

namespace {
// Frames kept from before the tape starts: the budget and a little more, so the
// first block finds the samples that were taken just before it began.
constexpr pc::Nanos kHeldBeyondLatency = 1 * pc::kSecond;
// While no block runs nobody takes samples; the card cannot ask for older ones.
constexpr double kKeptSeconds = 10;
// libsoxr's variable-rate filter gives out a sample some 30 ms of input after it
// has taken the frames that make it.
constexpr pc::Nanos kResamplerLag = 30 * pc::kMillisecond;
// A chunk that comes closer than this to the moment the card needs it is too
// late for comfort: the budget grows (when the user did not fix it).
constexpr pc::Nanos kLeastSlack = 20 * pc::kMillisecond;
// The device's clock is trusted to say how late a chunk is once it has locked.
constexpr double kLockedSeconds = 2;
// Frames wait for the clock to settle only while they have more than this
// to spare before the card wants them.
constexpr pc::Nanos kWaitingSlack = 150 * pc::kMillisecond;
// How the frames keep to the clock's line (see Resample): how many seconds
// they take to take back how far it moved, and the largest share of the rate
// by which the resampler's ratio bends for it, while the line settles, while
// the clock is young, and after.
constexpr double kSettlingSeconds = 0.2, kSettlingBend = 0.01;
constexpr double kYoungSeconds = 30, kYoungBend = 0.002;
constexpr double kOldKeepSeconds = 600, kOldBend = 2e-6;
// The resampler is made for rates up to this far from what the device says.
constexpr double kRatioRange = 0.05;

pc::Nanos RoundUp(pc::Nanos value, pc::Nanos step) {
  return (value + step - 1) / step * step;
}

std::string Printed(const char* format, double value) {
  char text[160];
  std::snprintf(text, sizeof text, format, value);
  return text;
}
}  // namespace

LiveSource::LiveSource(std::unique_ptr<CaptureDevice> device, const pc::Clock& clock,
                       std::optional<pc::Nanos> latency, InputStageSettings stage, bool summary)
    : device_(std::move(device)),
      clock_(clock),
      ring_(std::make_shared<CaptureRing>()),
      device_clock_(device_->Rate(), device_->Monitor()),
      latency_(latency ? *latency
                       : std::min(kLargestLatency, device_->ReportedLatency() + kLatencyMargin)),
      latency_chosen_(latency.has_value()),
      stage_settings_(stage),
      summary_(summary) {
  // The device runs from the start, so its clock has locked by the time the
  // card first listens.
  device_->Start(ring_);
}

LiveSource::~LiveSource() {
  device_->Close();
  EndOfSilence();
  if (summary_ && stage_) std::fprintf(stderr, "%s\n", FormatExitSummary(stage_->Whole()).c_str());
  PrintClosingLine();
}

// A word on the input at the end, where a user who wonders about it looks.
void LiveSource::PrintClosingLine() const {
  if (device_clock_.SecondsLocked() <= 0) return;
  const double rate = device_clock_.FramesPerSecond();
  char text[160];
  std::snprintf(
      text, sizeof text,
      "skyrx: the input ran at %.1f frames a second (%+.0f ppm from %.0f), %lld ms behind", rate,
      (rate / device_clock_.NominalRate() - 1) * 1e6, device_clock_.NominalRate(),
      static_cast<long long>(latency_ / pc::kMillisecond));
  std::string line = text;
  const double seconds = sample_period_ / 1e9;
  if (silent_total_ > 0)
    line += Printed("; %.2f s of silence stood in for audio that did not come",
                    static_cast<double>(silent_total_) * seconds);
  else if (!end_)
    line += "; none of its audio went missing";
  if (end_ && wanted_end_ > *end_)
    line += Printed("; the stream ended %.1f s before the receiver, which heard silence after it",
                    static_cast<double>(wanted_end_ - *end_) * seconds);
  std::fprintf(stderr, "%s\n", line.c_str());
}

std::string LiveSource::TitleReadout() const {
  return stage_ ? FormatTitleReadout(stage_->Recent()) : "waiting for the card";
}

InputReport LiveSource::Report() const {
  InputReport report;
  report.Live = true;
  report.Heard = stage_ != nullptr;
  if (stage_) {
    report.Recent = stage_->Recent();
    report.Whole = stage_->Whole();
  }
  if (device_clock_.SecondsLocked() > 0)
    report.RateErrorPpm = (device_clock_.FramesPerSecond() / device_clock_.NominalRate() - 1) * 1e6;
  report.SilenceSeconds = static_cast<double>(silent_total_) * sample_period_ / 1e9;
  return report;
}

double LiveSource::FramesPerSample() const {
  const double nominal = device_clock_.NominalRate() * sample_period_ / 1e9;
  return std::clamp(device_clock_.FramesPerSecond() * sample_period_ / 1e9,
                    nominal * (1 - kRatioRange), nominal * (1 + kRatioRange));
}

void LiveSource::MakeResampler() {
  const double nominal = device_clock_.NominalRate() * sample_period_ / 1e9;
  resampler_.emplace(Resampler::Variable(nominal, nominal * (1 + 2 * kRatioRange)));
  ratio_ = FramesPerSample();
  running_ = false;
}

void LiveSource::Start(double sample_rate, pc::Nanos now) {
  started_ = true;
  tape_start_ = now;
  sample_period_ = 1e9 / sample_rate;
  stage_settings_.SampleRate = sample_rate;
  stage_ = std::make_unique<InputStage>(stage_settings_);
  MakeResampler();
  waiting_ = std::move(held_);
  held_.clear();
  PlaceWaiting();
  Drain();
}

double LiveSource::IndexOf(double frame) const {
  const double machine_time = device_clock_.TimeOf(frame) + static_cast<double>(clock_.FromHost(0));
  return (machine_time + static_cast<double>(latency_) - static_cast<double>(tape_start_)) /
         sample_period_;
}

void LiveSource::Drain() {
  CaptureRing::Chunk chunk;
  for (;;) {
    frames_.clear();
    if (!ring_->Take(chunk, frames_)) break;
    TakeChunk(chunk, frames_.data());
  }
  if (device_->Ended() && !end_) FinishStream();
}

void LiveSource::NewEpoch() {
  // What came before the device went is placed as it came; its last frames
  // leave the resampler.
  PlaceWaiting();
  EndRun();
  if (device_->Rate() == device_clock_.NominalRate()) {
    // The same crystal: its frames are counted on, and its clock says how
    // long it was gone.
    frame_base_ = frames_seen_;
    device_clock_.Restart();
    return;
  }
  // Another rate: a clock of its own, and frames placed by the time they came.
  device_clock_ = DeviceClock(device_->Rate(), device_->Monitor());
  frame_base_ = 0;
  frames_seen_ = 0;
  placing_ = false;
  held_.clear();
  if (started_) MakeResampler();
}

void LiveSource::TakeChunk(const CaptureRing::Chunk& chunk, const float* frames) {
  if (chunk.Epoch != epoch_) {
    epoch_ = chunk.Epoch;  // the device was opened again
    NewEpoch();
  }
  const std::uint64_t first = frame_base_ + chunk.FirstFrame;
  frames_seen_ = std::max(frames_seen_, first + chunk.Delivered);
  const std::uint64_t anchors = device_clock_.Anchors();
  device_clock_.Observe(first + chunk.Delivered, chunk.HostTime);

  if (!started_) {
    if (device_clock_.Anchors() != anchors) held_.clear();  // older than the card will want
    held_.push_back({first, std::vector<float>(frames, frames + chunk.Kept)});
    const double keep_frames =
        static_cast<double>(latency_ + kHeldBeyondLatency) / 1e9 * device_clock_.NominalRate();
    double held_frames = 0;
    for (const Held& h : held_) held_frames += static_cast<double>(h.Frames.size());
    while (!held_.empty() &&
           held_frames - static_cast<double>(held_.front().Frames.size()) > keep_frames) {
      held_frames -= static_cast<double>(held_.front().Frames.size());
      held_.pop_front();
    }
    return;
  }
  // Where do these frames belong? While the clock judges, or while it settles
  // after it placed its line and there is time, they wait for it to say.
  waiting_.push_back({first, std::vector<float>(frames, frames + chunk.Kept)});
  if (device_clock_.InDoubt()) return;
  if (device_clock_.Settling() && SlackOfWaiting() > kWaitingSlack) return;
  PlaceWaiting();
  CheckLateness();
}

// Where the clock's line puts the frames that wait, against where they would
// go on from the frames before them: the device stood still, or was gone,
// that long (a line placed earlier again was only standing too late).
double LiveSource::Stop() const {
  if (!placing_ || device_clock_.Anchors() == anchors_placed_) return 0;
  return std::max(0.0, device_clock_.TimeOf(static_cast<double>(next_frame_)) - line_placed_);
}

pc::Nanos LiveSource::SlackOfWaiting() const {
  const double index = placing_ ? next_index_ + Stop() / sample_period_
                                : IndexOf(static_cast<double>(waiting_.front().FirstFrame));
  const double now = static_cast<double>(clock_.FromHost(clock_.Host().Now()) - tape_start_);
  return static_cast<pc::Nanos>(index * sample_period_ - now) - kResamplerLag - kLeastSlack;
}

void LiveSource::PlaceWaiting() {
  if (const double stop = Stop(); stop > 0) {
    EndRun();
    next_index_ += stop / sample_period_;
  }
  for (const Held& chunk : waiting_)
    Feed(chunk.FirstFrame, chunk.Frames.data(), chunk.Frames.size());
  waiting_.clear();
  anchors_placed_ = device_clock_.Anchors();
  line_placed_ = device_clock_.TimeOf(static_cast<double>(next_frame_));
}

void LiveSource::CheckLateness() {
  // The usual spread of a device's deliveries about its clock's line says how
  // late its chunks come; the frames land `ahead` later than the line and the
  // budget put them. Every change of the budget moves the picture along the
  // line, so it only ever grows, and only when the user did not fix it.
  if (latency_chosen_ || !placing_ || device_clock_.SecondsLocked() < kLockedSeconds) return;
  const double ahead = (next_index_ - IndexOf(static_cast<double>(next_frame_))) * sample_period_;
  const auto late = static_cast<pc::Nanos>(3 * device_clock_.Spread() - ahead);
  if (late + kResamplerLag + kLeastSlack <= latency_ || latency_ >= kLargestLatency) return;
  const pc::Nanos grown = std::min(
      kLargestLatency, RoundUp(late + kResamplerLag + kLatencyMargin, 10 * pc::kMillisecond));
  std::fprintf(stderr,
               "skyrx: the capture device delivers up to %lld ms late; the latency budget is now "
               "%lld ms\n",
               static_cast<long long>(late / pc::kMillisecond),
               static_cast<long long>(grown / pc::kMillisecond));
  // The samples from here on belong that much later.
  EndRun();
  next_index_ += static_cast<double>(grown - latency_) / sample_period_;
  latency_ = grown;
}

void LiveSource::Feed(std::uint64_t first_frame, const float* frames, std::size_t count) {
  if (placing_ && first_frame > next_frame_) {
    // Frames that never came: a hole, or no room in the ring. They keep their
    // places in silence, and the frames after them theirs.
    EndRun();
    next_index_ += static_cast<double>(first_frame - next_frame_) / ratio_;
    next_frame_ = first_frame;
  }
  if (!placing_) {
    placing_ = true;
    next_frame_ = first_frame;
    next_index_ = IndexOf(static_cast<double>(first_frame));
  }
  if (count > 0) Resample(frames, count);
}

void LiveSource::Resample(const float* frames, std::size_t count) {
  // The frames keep to the clock's line as closely as it deserves. Just
  // placed, it still comes down to the earliest deliveries, and they follow
  // it there within a second. Young, its slope is rough and its place good:
  // they keep to its place over as many seconds as it is old. Older, they go
  // by its slope, with a pull of a few ppm that keeps them near its place for
  // hours: a step of its place moves nothing.
  const double steady = FramesPerSample();
  const double span = static_cast<double>(count) / steady;
  const double behind = IndexOf(static_cast<double>(next_frame_ + count)) - (next_index_ + span);
  const double age = device_clock_.SecondsLocked();
  double keep = kOldKeepSeconds, bend = kOldBend;
  if (device_clock_.Settling()) {
    keep = kSettlingSeconds;
    bend = kSettlingBend;
  } else if (age < kYoungSeconds) {
    keep = std::max(age, kSettlingSeconds);
    bend = kYoungBend;
  }
  keep *= 1e9 / sample_period_;
  const double ahead = span + behind * std::min(1.0, span / keep);
  ratio_ = ahead > 0 ? std::clamp(static_cast<double>(count) / ahead, steady * (1 - bend),
                                  steady * (1 + bend))
                     : steady * (1 + bend);
  std::size_t skip = 0;
  if (!running_) {
    // The resampler starts afresh where these frames land, from the first one
    // whose sample is still to come: the card has had silence for the others.
    const double end = static_cast<double>(store_.EndIndex());
    if (next_index_ < end)
      skip = std::min(count, static_cast<std::size_t>(std::ceil((end - next_index_) * ratio_)));
    if (skip < count) {
      resampler_->Reset();
      out_next_ = static_cast<std::uint64_t>(
          std::llround(next_index_ + static_cast<double>(skip) / ratio_));
      running_ = true;
    }
  }
  next_index_ += static_cast<double>(count) / ratio_;
  next_frame_ += count;
  if (cuts_.Take(frames, count) > 0) stage_->SourceCut();
  if (skip == count) return;
  resampler_->SetRatio(ratio_);
  resampled_.clear();
  resampler_->Process(frames + skip, count - skip, resampled_);
  Place(resampled_);
}

// The frames so far have all gone in: what the resampler still holds of them
// comes out, and the next frames start it afresh.
void LiveSource::EndRun() {
  if (!running_) return;
  resampled_.clear();
  resampler_->Flush(resampled_);
  Place(resampled_);
  resampler_->Reset();
  running_ = false;
}

void LiveSource::Place(const std::vector<float>& samples) {
  std::size_t from = 0;
  const std::uint64_t end = store_.EndIndex();
  if (out_next_ < end) {
    // Silence stood in for these already.
    from = static_cast<std::size_t>(std::min<std::uint64_t>(end - out_next_, samples.size()));
  } else if (out_next_ > end) {
    silent_run_ += out_next_ - end;
    silent_total_ += out_next_ - end;
    store_.FillSilenceTo(out_next_);
  }
  out_next_ += samples.size();
  if (from == samples.size()) return;
  EndOfSilence();
  // The card's input stage hears what reaches the card, in order; silence that
  // stood in for a gap passes it by.
  heard_.assign(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end());
  stage_->Process(heard_);
  bytes_.resize(heard_.size());
  ToUnsigned8(heard_.data(), heard_.size(), bytes_.data());
  store_.Append(bytes_.data(), bytes_.size());
}

void LiveSource::EndOfSilence() {
  if (!heard_any_) {
    // The tape started before the input's first samples came: nothing was missed.
    silent_total_ -= silent_run_;
    silent_run_ = 0;
    heard_any_ = true;
    return;
  }
  if (silent_run_ == 0) return;
  std::fprintf(stderr, "skyrx: no audio from the input for %.2f s; the card heard silence\n",
               static_cast<double>(silent_run_) * sample_period_ / 1e9);
  silent_run_ = 0;
}

void LiveSource::FinishStream() {
  if (!started_) return;
  PlaceWaiting();
  EndRun();
  end_ = store_.EndIndex();
}

std::size_t LiveSource::Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) {
  Drain();
  const std::uint64_t wanted_end = first + count;
  wanted_end_ = std::max(wanted_end_, wanted_end);
  if (store_.EndIndex() < wanted_end && !end_) {
    // The card asks only for samples whose time has come: what is not here by
    // now never came in time.
    const std::uint64_t missing = wanted_end - std::max(store_.EndIndex(), first);
    silent_run_ += missing;
    silent_total_ += missing;
    store_.FillSilenceTo(wanted_end);
  }
  store_.DiscardBefore(first);
  const std::size_t got = store_.Copy(first, count, out);
  std::fill(out + got, out + count, SampleStore::kSilence);  // past the end of a stream
  return count;
}

void LiveSource::FollowDevice(pc::Nanos host_now) {
  if (!lost_) {
    if (!device_->Lost()) return;
    lost_ = true;
    device_->Close();
    std::fprintf(stderr, "skyrx: the capture device has gone; trying it again every %.1f s\n",
                 static_cast<double>(kReopenEvery) / 1e9);
    next_reopen_ = host_now + kReopenEvery;
    return;
  }
  if (host_now < next_reopen_) return;
  next_reopen_ = host_now + kReopenEvery;
  ring_->NewEpoch();
  if (!device_->Reopen()) return;
  lost_ = false;
  device_->Start(ring_);
  std::fprintf(stderr, "skyrx: the capture device is back\n");
}

void LiveSource::OnIdle(pc::Nanos /*now*/) {
  FollowDevice(clock_.Host().Now());
  Drain();
  if (started_) {
    const auto kept = static_cast<std::uint64_t>(kKeptSeconds * 1e9 / sample_period_);
    if (store_.EndIndex() > kept) store_.DiscardBefore(store_.EndIndex() - kept);
  }
}

}  // namespace host
