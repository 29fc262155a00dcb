/*
 * Keeps a sliding window of samples, base_ up to base_ + size_, in a ring where index & mask_ is
 * the slot. Append and FillSilenceTo move the end, DiscardBefore the beginning. Both writers call
 * Reserve first, so samples still held are not overwritten.
 */
#include "platform/host/audio/SampleStore.h"

#include <algorithm>
#include <cstring>

namespace host {

void SampleStore::Reserve(std::size_t size) {
  if (size <= ring_.size()) return;
  // Doubling from 16384 keeps the length a power of two, as the mask requires: 40000 gives 65536.
  std::size_t capacity = std::max<std::size_t>(ring_.size(), 1 << 14);
  while (capacity < size) capacity *= 2;
  // Every sample keeps its index, so it moves to its slot in the larger ring.
  std::vector<std::uint8_t> grown(capacity);
  const std::uint64_t mask = capacity - 1;
  for (std::uint64_t at = base_; at < EndIndex(); ++at) grown[at & mask] = *Slot(at);
  ring_ = std::move(grown);
  // Only now, since Slot() in the loop above still needs the old ring's mask.
  mask_ = mask;
}

void SampleStore::Append(const std::uint8_t* samples, std::size_t count) {
  Reserve(size_ + count);
  std::uint64_t at = EndIndex();
  while (count > 0) {
    const std::size_t offset = at & mask_;
    // Stops at the ring's end and goes on at slot 0: from slot 16380 of 16384, ten samples go in
    // as 4 and 6.
    const std::size_t n = std::min(count, ring_.size() - offset);
    std::memcpy(&ring_[offset], samples, n);
    samples += n;
    count -= n;
    at += n;
    size_ += n;
  }
}

void SampleStore::FillSilenceTo(std::uint64_t index) {
  if (index <= EndIndex()) return;
  const auto count = static_cast<std::size_t>(index - EndIndex());
  Reserve(size_ + count);
  for (std::uint64_t at = EndIndex(); at < index; ++at) *Slot(at) = kSilence;
  size_ += count;
}

void SampleStore::DiscardBefore(std::uint64_t first) {
  if (first <= base_) return;
  // With first past the end, the store empties and base_ stops at the old end, so the next Append
  // continues the numbering.
  const std::uint64_t n = std::min<std::uint64_t>(first - base_, size_);
  base_ += n;
  size_ -= static_cast<std::size_t>(n);
}

void SampleStore::SkipTo(std::uint64_t index) {
  base_ = index;
  size_ = 0;
}

std::size_t SampleStore::Copy(std::uint64_t first, std::size_t count, std::uint8_t* out) const {
  // A start outside the window gives 0, even when later samples of the span are held.
  if (first < base_ || first >= EndIndex()) return 0;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, EndIndex() - first));
  std::size_t done = 0;
  while (done < n) {
    const std::size_t offset = (first + done) & mask_;
    const std::size_t piece = std::min(n - done, ring_.size() - offset);
    std::memcpy(out + done, &ring_[offset], piece);
    done += piece;
  }
  return n;
}

}  // namespace host
