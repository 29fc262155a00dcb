/*
 * Serves the card's samples by index from a RecordingReader. Start hands the file to the reader,
 * and until then Fetch gives 0. Fetch takes pieces into store_ until the asked span is covered,
 * then copies it out; the readouts come from piece_, the last piece taken.
 */
#include "platform/host/audio/RecordingSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

RecordingSource::~RecordingSource() {
  if (summary_ && heard_) std::fprintf(stderr, "%s\n", FormatExitSummary(piece_.Whole).c_str());
}

std::string RecordingSource::TitleReadout() const {
  return heard_ ? FormatTitleReadout(piece_.Recent) : "waiting for the card";
}

InputReport RecordingSource::Report() const {
  InputReport report;
  report.Heard = heard_;
  if (heard_) {
    report.Recent = piece_.Recent;
    report.Whole = piece_.Whole;
  }
  return report;
}

void RecordingSource::Start(double sample_rate, pc::Nanos) {
  // Asked before the move below empties file_. 44100 frames at 44100 Hz, heard at 22050 Hz, end at
  // index 22050.
  if (auto frames = file_->Frames())
    end_ = static_cast<std::uint64_t>(
        std::llround(static_cast<double>(*frames) * sample_rate / file_->Rate()));
  reader_ = std::make_unique<RecordingReader>(std::move(file_), sample_rate, stage_settings_);
}

std::size_t RecordingSource::Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) {
  if (!reader_) return 0;
  store_.DiscardBefore(first);
  while (!flushed_ && store_.EndIndex() < first + count) {
    TakePiece();
    // Needed again after each piece: DiscardBefore stops at the store's end, so a piece wholly
    // before first can go only once it is in.
    store_.DiscardBefore(first);
  }
  const std::size_t made = store_.Copy(first, count, out);
  std::fill(out + made, out + count, SampleStore::kSilence);  // past the end: silence
  // A known end cuts off samples made beyond it: with the end at 1000, a fetch of 200 from 900 is
  // silenced from out + 100.
  if (end_ && first + count > *end_) {
    const std::uint64_t from = std::max(first, *end_);
    std::fill(out + (from - first), out + count, SampleStore::kSilence);
  }
  return count;
}

// The readouts follow what the card has heard, not how far the reader has read.
void RecordingSource::TakePiece() {
  if (!reader_->Next(piece_)) return;
  heard_ = true;
  store_.Append(piece_.Samples.data(), piece_.Samples.size());
  if (piece_.Last) {
    flushed_ = true;
    if (!end_) end_ = store_.EndIndex();
  }
}

}  // namespace host
