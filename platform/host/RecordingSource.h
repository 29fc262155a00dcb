// What the card hears from a recording: a file, or a stream read to its end on
// the fast clock. It is decoded lazily in fixed pieces as the card asks for
// samples, so a long file starts at once and every run gives the same samples.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/host/Resampler.h"
#include "platform/host/SampleStore.h"
#include "platform/host/SoundFile.h"
#include "platform/pc/SampleSource.h"

namespace host {

class RecordingSource final : public pc::SampleSource {
 public:
  static constexpr std::size_t kPieceFrames = 4096;

  explicit RecordingSource(std::unique_ptr<SoundFile> file) : file_(std::move(file)) {}

  void Start(double sample_rate, pc::Nanos now) override;
  std::size_t Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) override;
  std::optional<std::uint64_t> End() const override { return end_; }
  bool CanRunFast() const override { return true; }

 private:
  void DecodePiece();
  void Append(const std::vector<float>& resampled);

  std::unique_ptr<SoundFile> file_;
  std::unique_ptr<Resampler> resampler_;
  SampleStore store_;
  std::vector<float> decoded_, resampled_;
  std::vector<std::uint8_t> bytes_;
  std::optional<std::uint64_t> end_;
  bool flushed_ = false;
};

}  // namespace host
