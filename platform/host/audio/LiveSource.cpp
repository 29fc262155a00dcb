#include "platform/host/audio/LiveSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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
// The resampler is made for rates up to this far from what the device says.
constexpr double kRatioRange = 0.05;
// How many output samples the resampler takes to come back onto the clock's line.
constexpr double kCatchUpSamples = 20000;

pc::Nanos RoundUp(pc::Nanos value, pc::Nanos step) {
  return (value + step - 1) / step * step;
}
}  // namespace

LiveSource::LiveSource(std::unique_ptr<CaptureDevice> device, const pc::Clock& clock,
                       std::optional<pc::Nanos> latency, InputStageSettings stage, bool summary)
    : device_(std::move(device)),
      clock_(clock),
      ring_(std::make_shared<CaptureRing>()),
      device_clock_(device_->Rate()),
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
  // A word on the input at the end, where a user who wonders about it looks.
  if (device_clock_.SecondsLocked() > 0) {
    const double rate = device_clock_.FramesPerSecond();
    std::fprintf(stderr,
                 "skyrx: the input ran at %.1f frames a second (%+.0f ppm from %.0f), %lld ms "
                 "behind; %.1f s of silence stood in for audio that did not come\n",
                 rate, (rate / device_clock_.NominalRate() - 1) * 1e6, device_clock_.NominalRate(),
                 static_cast<long long>(latency_ / pc::kMillisecond),
                 static_cast<double>(silent_total_) * sample_period_ / 1e9);
  }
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

void LiveSource::MakeResampler() {
  ratio_ = device_clock_.NominalRate() * sample_period_ / 1e9;
  resampler_.emplace(Resampler::Variable(ratio_, ratio_ * (1 + 2 * kRatioRange)));
  primed_ = false;
}

void LiveSource::Start(double sample_rate, pc::Nanos now) {
  started_ = true;
  tape_start_ = now;
  sample_period_ = 1e9 / sample_rate;
  stage_settings_.SampleRate = sample_rate;
  stage_ = std::make_unique<InputStage>(stage_settings_);
  MakeResampler();
  Drain();
  std::deque<Held> held = std::move(held_);
  held_.clear();
  for (const Held& chunk : held) Feed(chunk.FirstFrame, chunk.Frames.data(), chunk.Frames.size());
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

void LiveSource::TakeChunk(const CaptureRing::Chunk& chunk, const float* frames) {
  if (chunk.Epoch != epoch_) {
    // The device was opened again: a new count, perhaps a new rate.
    epoch_ = chunk.Epoch;
    if (device_->Rate() != device_clock_.NominalRate()) {
      device_clock_ = DeviceClock(device_->Rate());
      if (started_) MakeResampler();
    }
    device_clock_.Restart();
    primed_ = false;
    held_.clear();
  }
  device_clock_.Observe(chunk.FirstFrame + chunk.Delivered, chunk.HostTime);
  if (device_clock_.Anchors() != anchors_seen_) {
    anchors_seen_ = device_clock_.Anchors();
    primed_ = false;
  }
  CheckLateness(chunk);
  if (!started_) {
    held_.push_back({chunk.FirstFrame, std::vector<float>(frames, frames + chunk.Kept)});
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
  Feed(chunk.FirstFrame, frames, chunk.Kept);
}

void LiveSource::CheckLateness(const CaptureRing::Chunk&) {
  // The usual spread of a device's deliveries about its clock's line says how
  // late its chunks come; a device that stood still or stalled leaves a gap
  // instead. Every change of the budget moves the picture along the line, so
  // it only ever grows, and only when the user did not fix it.
  if (latency_chosen_ || device_clock_.SecondsLocked() < kLockedSeconds) return;
  const auto late = static_cast<pc::Nanos>(3 * device_clock_.Spread());
  if (late + kResamplerLag + kLeastSlack <= latency_ || latency_ >= kLargestLatency) return;
  latency_ = std::min(kLargestLatency,
                      RoundUp(late + kResamplerLag + kLatencyMargin, 10 * pc::kMillisecond));
  std::fprintf(stderr,
               "skyrx: the capture device delivers up to %lld ms late; the latency budget is now "
               "%lld ms\n",
               static_cast<long long>(late / pc::kMillisecond),
               static_cast<long long>(latency_ / pc::kMillisecond));
  primed_ = false;  // the samples from here on belong that much later
}

void LiveSource::Feed(std::uint64_t first_frame, const float* frames, std::size_t count) {
  if (count == 0) return;
  if (first_frame != next_frame_) primed_ = false;  // frames went missing in between
  next_frame_ = first_frame + count;
  std::size_t skip = 0;
  if (!primed_) {
    // The resampler starts afresh at the frame whose sample is the first one
    // still to come; the frames before it are too late for the card.
    const double end = static_cast<double>(store_.EndIndex());
    const double first_index = IndexOf(static_cast<double>(first_frame));
    if (first_index < end) {
      skip = static_cast<std::size_t>(std::ceil((end - first_index) * ratio_));
      if (skip >= count) return;
    }
    resampler_->Reset();
    const double index = std::max(end, IndexOf(static_cast<double>(first_frame + skip)));
    out_next_ = static_cast<std::uint64_t>(std::llround(index));
    placed_ = static_cast<double>(out_next_);
    primed_ = true;
  }
  // The ratio over this chunk: its outputs land where the device's clock puts
  // its frames, and what the resampler stands off that is taken back gently,
  // over a few seconds, so the tone's pitch never jumps.
  const double to = IndexOf(static_cast<double>(first_frame + count));
  const double from = IndexOf(static_cast<double>(first_frame + skip));
  const double behind = from - placed_;
  const double span = (to - from) + behind * std::min(1.0, (to - from) / kCatchUpSamples);
  if (span > 0) {
    const double ratio = std::clamp(static_cast<double>(count - skip) / span,
                                    ratio_ * (1 - kRatioRange), ratio_ * (1 + kRatioRange));
    resampler_->SetRatio(ratio);
    placed_ += static_cast<double>(count - skip) / ratio;
  }
  resampled_.clear();
  resampler_->Process(frames + skip, count - skip, resampled_);
  Place(resampled_);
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
  resampled_.clear();
  resampler_->Flush(resampled_);
  if (primed_) Place(resampled_);
  end_ = store_.EndIndex();
}

std::size_t LiveSource::Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) {
  Drain();
  const std::uint64_t wanted_end = first + count;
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
    std::fprintf(stderr, "skyrx: the capture device has gone; trying it again every %lld s\n",
                 static_cast<long long>(kReopenEvery / pc::kSecond));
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
