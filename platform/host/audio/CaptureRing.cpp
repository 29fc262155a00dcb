#include "platform/host/audio/CaptureRing.h"

namespace host {

void CaptureRing::Deliver(const float* frames, std::size_t count, pc::Nanos host_time) {
  const std::uint32_t epoch = epoch_.load(std::memory_order_acquire);
  if (epoch != seen_epoch_) {
    seen_epoch_ = epoch;
    next_frame_ = 0;
  }
  Chunk chunk;
  chunk.Epoch = epoch;
  chunk.FirstFrame = next_frame_;
  chunk.Delivered = static_cast<std::uint32_t>(count);
  chunk.HostTime = host_time;
  next_frame_ += count;
  // Frames go in only when their mark fits too: a frame the machine cannot
  // place on the device's count is no use to it. A hole keeps none.
  if (chunks_.Free() > 0 && frames)
    chunk.Kept = static_cast<std::uint32_t>(frames_.Push(frames, count));
  if (chunk.Kept < count && frames)
    dropped_.fetch_add(count - chunk.Kept, std::memory_order_relaxed);
  chunks_.Push(&chunk, 1);
}

bool CaptureRing::Take(Chunk& chunk, std::vector<float>& frames) {
  if (chunks_.Pop(&chunk, 1) == 0) return false;
  const std::size_t at = frames.size();
  frames.resize(at + chunk.Kept);
  const std::size_t got = frames_.Pop(frames.data() + at, chunk.Kept);
  frames.resize(at + got);
  chunk.Kept = static_cast<std::uint32_t>(got);
  return true;
}

}  // namespace host
