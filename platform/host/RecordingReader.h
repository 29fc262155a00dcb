// Reads a recording ahead of the machine, on a thread of its own: decoding,
// resampling, the card's input stage and the 8-bit conversion, handed over in
// order through a bounded queue of pieces. The pieces are made from the same
// input in the same pieces whatever the threads do, so the card hears the
// same samples on every run; the machine's own work overlaps the reading.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host/InputStage.h"
#include "platform/host/SoundFile.h"

namespace host {

struct RecordingPiece {
  std::vector<std::uint8_t> Samples;  // at the DSP's rate, silence at 128
  InputReadout Recent, Whole;         // the input stage's readouts after these samples
  bool Last = false;                  // the recording ends with this piece
};

class RecordingReader {
 public:
  static constexpr std::size_t kPieceFrames = 4096;
  static constexpr std::size_t kQueuedPieces = 16;

  RecordingReader(std::unique_ptr<SoundFile> file, double sample_rate, InputStageSettings stage);
  // Stops the reader. A read blocked on a silent pipe cannot be called off,
  // so the thread is let go with its own share of what it works on.
  ~RecordingReader();
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;

  // The next piece, waiting for it when the reader has not made it yet; false
  // once the last piece has been taken.
  bool Next(RecordingPiece& piece);

  // What the reader thread and the machine share.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  bool ended_ = false;
};

}  // namespace host
