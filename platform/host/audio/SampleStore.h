// The card's samples by their index on the tape: a contiguous ring from the
// oldest still wanted to the newest made. Spans that never arrived are stored
// as silence, so every index the card asks for has a sample of exactly its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class SampleStore {
 public:
  static constexpr std::uint8_t kSilence = 128;

  std::uint64_t BeginIndex() const { return base_; }
  std::uint64_t EndIndex() const { return base_ + size_; }

  void Append(const std::uint8_t* samples, std::size_t count);
  // Silence from the end up to `index` (nothing when the end is there already).
  void FillSilenceTo(std::uint64_t index);
  // Forgets the samples before `first`; never moves the end.
  void DiscardBefore(std::uint64_t first);
  // Forgets everything; the samples made from now on count from `index`.
  void SkipTo(std::uint64_t index);
  // Copies what is there of [first, first + count); returns how many from first on.
  std::size_t Copy(std::uint64_t first, std::size_t count, std::uint8_t* out) const;

 private:
  void Reserve(std::size_t size);
  std::uint8_t* Slot(std::uint64_t index) { return &ring_[index & mask_]; }

  std::vector<std::uint8_t> ring_;  // a power of two long
  std::uint64_t mask_ = 0;
  std::uint64_t base_ = 0;
  std::size_t size_ = 0;
};

}  // namespace host
