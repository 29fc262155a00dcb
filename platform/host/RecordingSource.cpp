/*
 * Serves the card's samples by index, decoding just far enough to cover each request. Start must
 * come first, as it makes the resampler and input stage for the card's rate. Fetch then pulls
 * pieces through both into the store, drops what lies before the request and fills with silence
 * past the end.
 */
#include "platform/host/RecordingSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

RecordingSource::~RecordingSource() {
  if (summary_ && stage_) std::fprintf(stderr, "%s\n", FormatExitSummary(stage_->Whole()).c_str());
}

std::string RecordingSource::TitleReadout() const {
  return stage_ ? FormatTitleReadout(stage_->Recent()) : "waiting for the card";
}

void RecordingSource::Start(double sample_rate, pc::Nanos) {
  resampler_ = std::make_unique<Resampler>(file_->Rate(), sample_rate);
  stage_settings_.SampleRate = sample_rate;
  stage_ = std::make_unique<InputStage>(stage_settings_);
  // A known length fixes the end before anything is decoded: 8000 frames at 8000 Hz become 11025
  // samples at 11025 Hz.
  if (auto frames = file_->Frames())
    end_ = static_cast<std::uint64_t>(
        std::llround(static_cast<double>(*frames) * sample_rate / file_->Rate()));
}

std::size_t RecordingSource::Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) {
  if (!resampler_) return 0;
  store_.DiscardBefore(first);
  while (!flushed_ && store_.EndIndex() < first + count) {
    DecodePiece();
    // Dropping again after each piece keeps the store small when the request starts far ahead.
    store_.DiscardBefore(first);
  }
  const std::size_t made = store_.Copy(first, count, out);
  std::fill(out + made, out + count, SampleStore::kSilence);  // past the end: silence
  // The resampler may give a few samples more than the computed end; they are silenced too.
  if (end_ && first + count > *end_) {
    const std::uint64_t from = std::max(first, *end_);
    std::fill(out + (from - first), out + count, SampleStore::kSilence);
  }
  return count;
}

void RecordingSource::DecodePiece() {
  resampled_.clear();
  if (file_->Read(kPieceFrames, decoded_) > 0) {
    resampler_->Process(decoded_.data(), decoded_.size(), resampled_);
  } else {
    resampler_->Flush(resampled_);
    flushed_ = true;
    // Counted before Append, while the flushed samples are not yet in the store.
    if (!end_) end_ = store_.EndIndex() + resampled_.size();
  }
  stage_->Process(resampled_);
  Append(resampled_);
}

void RecordingSource::Append(const std::vector<float>& resampled) {
  bytes_.resize(resampled.size());
  for (std::size_t i = 0; i < resampled.size(); ++i) bytes_[i] = ToUnsigned8(resampled[i]);
  store_.Append(bytes_.data(), bytes_.size());
}

}  // namespace host
