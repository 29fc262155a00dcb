// Reads a recording ahead of the machine, on three threads of its own: one
// decodes the file, one resamples, one runs the card's input stage and the
// 8-bit conversion; each hands its pieces on in order through a bounded
// queue, so that all of them (the machine too) work at once. The samples are made from
// the same input in the same pieces whatever the threads do, so the card hears
// the same samples on every run.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host/audio/SoundFile.h"
#include "platform/host/card/InputStage.h"

namespace host {

struct RecordingPiece {
  std::vector<std::uint8_t> Samples;  // at the DSP's rate, silence at 128
  InputReadout Recent, Whole;         // the input stage's readouts after these samples
  bool Last = false;                  // the recording ends with this piece
};

class RecordingReader {
 public:
  static constexpr std::size_t kReadFrames = 4096;  // from the file at a time
  static constexpr std::size_t kQueuedReads = 16;
  // A piece has at least this many samples at the DSP's rate (but the last):
  // big enough that the threads seldom have to wake each other.
  static constexpr std::size_t kPieceSamples = 16384;
  static constexpr std::size_t kQueuedPieces = 4;  // in each queue after the resampler

  RecordingReader(std::unique_ptr<SoundFile> file, double sample_rate, InputStageSettings stage);
  // Stops the reader. A read blocked on a silent pipe cannot be called off,
  // so the threads are let go with their own share of what they work on.
  ~RecordingReader();
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;

  // The next piece, waiting for it when the reader has not made it yet; false
  // once the last piece has been taken.
  bool Next(RecordingPiece& piece);

  // What the threads and the machine share.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  bool ended_ = false;
};

}  // namespace host
