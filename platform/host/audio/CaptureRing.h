// The one way from a capture device's thread to the machine: a ring of frames
// and a ring of chunk marks, both single-producer, single-consumer. The device
// thread never waits; what does not fit is dropped and the mark says how many
// frames the device delivered, so the machine knows where frames went missing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/audio/CaptureDevice.h"
#include "platform/host/audio/SpscRing.h"

namespace host {

class CaptureRing final : public CaptureSink {
 public:
  struct Chunk {
    std::uint32_t Epoch = 0;       // a reopened device starts a new epoch
    std::uint64_t FirstFrame = 0;  // the device's count of frames, in this epoch
    std::uint32_t Delivered = 0;   // frames the device handed over
    std::uint32_t Kept = 0;        // the first Kept of them are in the ring
    pc::Nanos HostTime = 0;
  };

  explicit CaptureRing(std::size_t frames = 1 << 18, std::size_t chunks = 1 << 16)
      : frames_(frames), chunks_(chunks) {}

  // Device thread.
  void Deliver(const float* frames, std::size_t count, pc::Nanos host_time) override;

  // Machine thread. The next chunk and its kept frames (appended to frames), or false.
  bool Take(Chunk& chunk, std::vector<float>& frames);
  // Called between a device's Close() and its next Start(): the frames that come
  // from now on belong to a new epoch, counted from 0.
  void NewEpoch() { epoch_.fetch_add(1, std::memory_order_acq_rel); }
  std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  SpscRing<float> frames_;
  SpscRing<Chunk> chunks_;
  std::atomic<std::uint32_t> epoch_{0};
  std::atomic<std::uint64_t> dropped_{0};
  // Device thread only.
  std::uint32_t seen_epoch_ = 0;
  std::uint64_t next_frame_ = 0;
};

}  // namespace host
