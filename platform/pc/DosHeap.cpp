/*
 * Hands out blocks by moving one mark, top_, upward from kBase; both allocators go through Take,
 * and Free moves the mark back only for the topmost block.
 */
#include "platform/pc/DosHeap.h"

#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {
std::uint32_t Paragraphs(std::uint32_t bytes) {
  return (bytes + 15) & ~std::uint32_t{15};
}
}  // namespace

std::optional<FarPointer> DosHeap::Take(std::uint32_t start, std::uint32_t bytes) {
  if (bytes == 0 || bytes > kLargestBlock) return std::nullopt;
  const std::uint32_t end = start + Paragraphs(bytes);
  if (end > limit_) return std::nullopt;
  // Moved only once both checks have passed, so a refused request leaves the heap as it was.
  top_ = end;
  const std::uint32_t physical = kBase + start;
  return FarPointer{static_cast<std::uint16_t>(physical >> 4), 0};
}

std::optional<FarPointer> DosHeap::Allocate(std::uint32_t bytes) {
  return Take(top_, bytes);
}

std::optional<FarPointer> DosHeap::AllocateWithinPage(std::uint32_t bytes) {
  std::uint32_t start = top_;
  const std::uint32_t first = kBase + start;
  const std::uint32_t last = first + bytes - 1;
  // With top_ at 0xFFF0 and 0x20 bytes wanted, the block would span 0x2FFF0 to 0x3000F, so start
  // becomes 0x10000.
  if ((first >> 16) != (last >> 16)) start = ((last >> 16) << 16) - kBase;
  return Take(start, bytes);
}

void DosHeap::ReportExhausted(std::uint32_t bytes) const {
  if (report_) report_(bytes);
  std::fprintf(stderr, "machine: the heap could not supply %u bytes\n", bytes);
  std::_Exit(203);
}

void DosHeap::Free(FarPointer block, std::uint32_t bytes) {
  const std::uint32_t start = block.Physical() - kBase;
  if (start + Paragraphs(bytes) == top_) top_ = start;
}

}  // namespace pc
