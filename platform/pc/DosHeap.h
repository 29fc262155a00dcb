// The DOS heap of the program: blocks of at most 65025 bytes, paragraph aligned,
// never freed except the last one (a stack, as the run-time's heap behaves for
// the way the receiver uses it), limited to what the loader gave the program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "platform/pc/Memory.h"

namespace pc {

class DosHeap {
 public:
  static constexpr std::uint32_t kLargestBlock = 65025;
  static constexpr std::uint32_t kBase = 0x20000;  // physical; the program sits below

  explicit DosHeap(std::uint32_t limit) : limit_(limit) {}

  // nullopt when the heap cannot supply the block.
  std::optional<FarPointer> Allocate(std::uint32_t bytes);
  // Same, but the block does not cross a 64 KiB physical boundary (for DMA).
  std::optional<FarPointer> AllocateWithinPage(std::uint32_t bytes);
  // Gives back a block; only the most recent one returns its space.
  void Free(FarPointer block, std::uint32_t bytes);

  // What the program's run-time does when a block cannot be had: DOS installs
  // its fatal report here. The report ends the program.
  using ExhaustedReport = std::function<void(std::uint32_t bytes)>;
  void SetExhaustedReport(ExhaustedReport report) { report_ = std::move(report); }
  // Ends the program through the report; without one, with status 203 and a
  // line on stderr.
  [[noreturn]] void ReportExhausted(std::uint32_t bytes) const;

  std::uint32_t Limit() const { return limit_; }
  std::uint32_t Used() const { return top_; }

 private:
  std::optional<FarPointer> Take(std::uint32_t start, std::uint32_t bytes);

  std::uint32_t limit_;
  std::uint32_t top_ = 0;  // bytes from kBase in use, a multiple of 16
  ExhaustedReport report_;
};

}  // namespace pc
