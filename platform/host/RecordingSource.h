// What the card hears from a recording: a file, or a stream read to its end on
// the fast clock. It is decoded lazily in fixed pieces as the card asks for
// samples, so a long file starts at once and every run gives the same samples.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/InputStage.h"
#include "platform/host/Resampler.h"
#include "platform/host/SampleStore.h"
#include "platform/host/SoundFile.h"
#include "platform/pc/SampleSource.h"

namespace host {

class RecordingSource final : public pc::SampleSource, public InputMeter {
 public:
  static constexpr std::size_t kPieceFrames = 4096;

  // With summary, the input stage's line goes to standard error at the end.
  RecordingSource(std::unique_ptr<SoundFile> file, InputStageSettings stage = {},
                  bool summary = false)
      : file_(std::move(file)), stage_settings_(stage), summary_(summary) {}
  ~RecordingSource() override;

  void Start(double sample_rate, pc::Nanos now) override;
  std::size_t Fetch(std::uint64_t first, std::size_t count, std::uint8_t* out) override;
  std::optional<std::uint64_t> End() const override { return end_; }
  bool CanRunFast() const override { return true; }
  std::string TitleReadout() const override;

 private:
  void DecodePiece();
  void Append(const std::vector<float>& resampled);

  std::unique_ptr<SoundFile> file_;
  std::unique_ptr<Resampler> resampler_;
  InputStageSettings stage_settings_;
  std::unique_ptr<InputStage> stage_;
  bool summary_;
  SampleStore store_;
  std::vector<float> decoded_, resampled_;
  std::vector<std::uint8_t> bytes_;
  std::optional<std::uint64_t> end_;
  bool flushed_ = false;
};

}  // namespace host
