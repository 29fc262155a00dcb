#include "platform/host/audio/RecordingReader.h"

#include <thread>

#include "platform/host/audio/PieceQueue.h"
#include "platform/host/audio/Resampler.h"

namespace host {

namespace {

struct DecodedRead {
  std::vector<float> Frames;  // at the file's rate
  bool Last = false;          // the file has ended: no frames, nothing follows
};

struct ResampledPiece {
  // Room for kPieceRoom samples at the DSP's rate, of which Count are made.
  std::vector<float> Samples;
  std::size_t Count = 0;
  bool Cut = false;  // the file's samples these are made of were cut at full scale
  bool Last = false;
};

// What a piece has room for; the resampler's output of a read mostly fits in
// beside the piece's kPieceSamples.
constexpr std::size_t kPieceRoom = RecordingReader::kPieceSamples + RecordingReader::kReadFrames;

}  // namespace

struct RecordingReader::Shared {
  PieceQueue<DecodedRead> Decoded{kQueuedReads, kQueuedReads / 2};
  PieceQueue<ResampledPiece> Resampled{kQueuedPieces, kQueuedPieces / 2};
  PieceQueue<RecordingPiece> Heard{kQueuedPieces, kQueuedPieces / 2};
  void Stop() {
    Decoded.Stop();
    Resampled.Stop();
    Heard.Stop();
  }
};

namespace {

// Each thread holds what it works on, and a share of what they all pass on.
using SharedPart = std::shared_ptr<RecordingReader::Shared>;

void Decode(SharedPart shared, std::unique_ptr<SoundFile> file) {
  DecodedRead read;
  for (bool last = false; !last;) {
    last = file->Read(RecordingReader::kReadFrames, read.Frames) == 0;
    read.Last = last;
    if (!shared->Decoded.Push(read)) return;
  }
}

// The resampler writes straight into the pieces; a read whose output does not
// fit goes on in the next piece.
void Resample(SharedPart shared, double file_rate, double sample_rate) {
  Resampler resampler(file_rate, sample_rate);
  CutSamples cuts;
  DecodedRead read;
  std::size_t used = 0;  // of read's frames
  ResampledPiece piece;
  for (bool last = false; !last;) {
    piece.Samples.resize(kPieceRoom);
    piece.Count = 0;
    piece.Cut = false;
    while (!last && piece.Count < RecordingReader::kPieceSamples) {
      if (used == read.Frames.size() && !read.Last) {
        if (!shared->Decoded.Pop(read)) return;
        used = 0;
        piece.Cut |= cuts.Take(read.Frames.data(), read.Frames.size()) > 0;
      }
      std::size_t made = 0;
      used += resampler.Process(read.Last ? nullptr : read.Frames.data() + used,
                                read.Frames.size() - used, piece.Samples.data() + piece.Count,
                                kPieceRoom - piece.Count, made);
      piece.Count += made;
      last = read.Last && made == 0;
    }
    piece.Last = last;
    if (!shared->Resampled.Push(piece)) return;
  }
}

// What the card hears: 8-bit samples, with the readouts after them.
void Hear(SharedPart shared, InputStageSettings settings) {
  InputStage stage(settings);
  ResampledPiece resampled;
  RecordingPiece piece;
  for (bool last = false; !last;) {
    if (!shared->Resampled.Pop(resampled)) return;
    last = resampled.Last;
    if (resampled.Cut) stage.SourceCut();
    stage.Process(resampled.Samples.data(), resampled.Count);
    piece.Samples.resize(resampled.Count);
    ToUnsigned8(resampled.Samples.data(), resampled.Count, piece.Samples.data());
    piece.Recent = stage.Recent();
    piece.Whole = stage.Whole();
    piece.Last = last;
    if (!shared->Heard.Push(piece)) return;
  }
}

}  // namespace

RecordingReader::RecordingReader(std::unique_ptr<SoundFile> file, double sample_rate,
                                 InputStageSettings stage)
    : shared_(std::make_shared<Shared>()) {
  stage.SampleRate = sample_rate;
  const double file_rate = file->Rate();
  std::thread(Decode, shared_, std::move(file)).detach();
  std::thread(Resample, shared_, file_rate, sample_rate).detach();
  std::thread(Hear, shared_, stage).detach();
}

RecordingReader::~RecordingReader() {
  shared_->Stop();
}

bool RecordingReader::Next(RecordingPiece& piece) {
  if (ended_ || !shared_->Heard.Pop(piece)) return false;
  ended_ = piece.Last;
  return true;
}

}  // namespace host
