// What the card hears from a recording: a file, or a stream read to its end on
// the fast clock. A reader thread decodes it ahead in fixed pieces (see
// RecordingReader), so a long file starts at once, the machine's work overlaps
// the reading, and every run gives the same samples.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/audio/InputSource.h"
#include "platform/host/audio/RecordingReader.h"
#include "platform/host/audio/SampleStore.h"
#include "platform/host/audio/SoundFile.h"
#include "platform/host/card/InputStage.h"
#include "platform/pc/SampleSource.h"

namespace host {

class RecordingSource final : public InputSource {
 public:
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
  InputReport Report() const override;

 private:
  void TakePiece();

  std::unique_ptr<SoundFile> file_;  // until the reader takes it
  InputStageSettings stage_settings_;
  bool summary_;
  std::unique_ptr<RecordingReader> reader_;
  RecordingPiece piece_;
  bool heard_ = false;  // a piece has come: its readouts hold
  bool flushed_ = false;
  SampleStore store_;
  std::optional<std::uint64_t> end_;
};

}  // namespace host
