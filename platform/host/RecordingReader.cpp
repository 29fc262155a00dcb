/*
 * Runs a whole recording through resampler, input stage and 8-bit conversion on a detached thread,
 * and hands the pieces to the caller through a bounded queue. The thread waits while the queue is
 * full, and Next waits while it is empty. The mutex guards the queue and the stop flag; the rest
 * belongs to one side alone.
 */
#include "platform/host/RecordingReader.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/host/Resampler.h"

namespace host {

// Held by a shared pointer on both sides, since the detached thread may outlive the reader and
// still need the mutex.
struct RecordingReader::Shared {
  std::mutex Mutex;
  std::condition_variable Changed;
  std::deque<RecordingPiece> Pieces;
  bool Stop = false;
};

namespace {

// The reader thread: everything it works on is its own.
void ReadAhead(std::shared_ptr<RecordingReader::Shared> shared, std::unique_ptr<SoundFile> file,
               double sample_rate, InputStageSettings settings) {
  Resampler resampler(file->Rate(), sample_rate);
  settings.SampleRate = sample_rate;
  InputStage stage(settings);
  std::vector<float> decoded, resampled;
  for (bool last = false; !last;) {
    resampled.clear();
    if (file->Read(RecordingReader::kPieceFrames, decoded) > 0) {
      resampler.Process(decoded.data(), decoded.size(), resampled);
    } else {
      // The resampler holds back samples until its input ends, so the flush makes one more piece,
      // and that piece carries Last even if it is empty.
      resampler.Flush(resampled);
      last = true;
    }
    stage.Process(resampled);
    RecordingPiece piece;
    piece.Samples.resize(resampled.size());
    for (std::size_t i = 0; i < resampled.size(); ++i) piece.Samples[i] = ToUnsigned8(resampled[i]);
    piece.Recent = stage.Recent();
    piece.Whole = stage.Whole();
    piece.Last = last;
    // The piece is finished before the lock is taken, so decoding never holds up Next.
    std::unique_lock lock(shared->Mutex);
    shared->Changed.wait(lock, [&] {
      return shared->Stop || shared->Pieces.size() < RecordingReader::kQueuedPieces;
    });
    if (shared->Stop) return;
    shared->Pieces.push_back(std::move(piece));
    shared->Changed.notify_all();
  }
}

}  // namespace

RecordingReader::RecordingReader(std::unique_ptr<SoundFile> file, double sample_rate,
                                 InputStageSettings stage)
    : shared_(std::make_shared<Shared>()) {
  std::thread(ReadAhead, shared_, std::move(file), sample_rate, stage).detach();
}

RecordingReader::~RecordingReader() {
  // Wakes a thread waiting at a full queue; one busy decoding sees Stop when it next comes to hand
  // over a piece.
  std::lock_guard lock(shared_->Mutex);
  shared_->Stop = true;
  shared_->Changed.notify_all();
}

bool RecordingReader::Next(RecordingPiece& piece) {
  if (ended_) return false;
  std::unique_lock lock(shared_->Mutex);
  shared_->Changed.wait(lock, [&] { return !shared_->Pieces.empty(); });
  piece = std::move(shared_->Pieces.front());
  shared_->Pieces.pop_front();
  shared_->Changed.notify_all();
  ended_ = piece.Last;
  return true;
}

}  // namespace host
