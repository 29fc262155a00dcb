#include "platform/host/audio/StreamCapture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace host {

namespace {

// The reader hands over pieces of this length: short enough not to add to the
// latency, long enough not to wake for every few frames.
constexpr pc::Nanos kPiece = 10 * pc::kMillisecond;
// How far ahead of real time a fast stream may run before the reader waits.
constexpr pc::Nanos kLead = 500 * pc::kMillisecond;

// What the reader thread works on. A read blocked on a silent pipe cannot be
// called off, so the thread is let go at the end and keeps its own share.
struct Reading {
  std::unique_ptr<SoundFile> Stream;
  std::atomic<bool> Stop{false};
  std::atomic<bool> Ended{false};
};

void Read(std::shared_ptr<Reading> reading, std::shared_ptr<CaptureSink> sink,
          pc::HostClock& clock) {
  const double rate = reading->Stream->Rate();
  const auto piece = static_cast<std::size_t>(rate * kPiece / pc::kSecond) + 1;
  std::vector<float> frames;
  const pc::Nanos start = clock.Now();
  double delivered = 0;
  while (!reading->Stop) {
    if (reading->Stream->Read(piece, frames) == 0) break;
    const pc::Nanos due = start + static_cast<pc::Nanos>(delivered / rate * 1e9) - kLead;
    if (clock.Now() < due) clock.SleepUntil(due);
    if (reading->Stop) break;
    sink->Deliver(frames.data(), frames.size(), clock.Now());
    delivered += static_cast<double>(frames.size());
  }
  reading->Ended = true;
}

class StreamCaptureDevice final : public CaptureDevice {
 public:
  StreamCaptureDevice(std::unique_ptr<SoundFile> stream, pc::HostClock& clock)
      : reading_(std::make_shared<Reading>()), clock_(clock) {
    reading_->Stream = std::move(stream);
    rate_ = reading_->Stream->Rate();
  }
  ~StreamCaptureDevice() override { Close(); }

  double Rate() const override { return rate_; }
  pc::Nanos ReportedLatency() const override { return 2 * kPiece; }

  void Start(std::shared_ptr<CaptureSink> sink) override {
    if (started_) return;
    started_ = true;
    std::thread(Read, reading_, std::move(sink), std::ref(clock_)).detach();
  }

  void Close() override { reading_->Stop = true; }
  bool Lost() const override { return false; }
  bool Reopen() override { return false; }
  bool Ended() const override { return reading_->Ended; }

 private:
  std::shared_ptr<Reading> reading_;
  pc::HostClock& clock_;
  double rate_ = 0;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<CaptureDevice> MakeStreamCaptureDevice(std::unique_ptr<SoundFile> stream,
                                                       pc::HostClock& clock) {
  return std::make_unique<StreamCaptureDevice>(std::move(stream), clock);
}

}  // namespace host
