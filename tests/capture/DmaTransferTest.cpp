// The 8237's block transfer against a byte-at-a-time model of the chip: the
// same programming and the same device bytes in the same pieces must leave the
// same memory, registers, mask and status behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pc/Dma8237.h"
#include "platform/pc/Memory.h"

namespace {

// One channel of the chip, stepped one byte at a time as the hardware does.
struct ByteModel {
  std::uint16_t BaseAddress, Address, BaseCount, Count;
  std::uint8_t Page, Mode;
  bool Masked;
  std::uint8_t Terminal = 0;

  pc::Dma8237::Result Transfer(pc::Memory& memory, int channel, const std::uint8_t* bytes,
                               std::size_t n) {
    pc::Dma8237::Result result;
    while (result.Transferred < n && !Masked) {
      if (((Mode >> 2) & 3) == 1)
        memory.Write8((std::uint32_t{Page} << 16) | Address, bytes[result.Transferred]);
      Address = static_cast<std::uint16_t>((Mode & 0x20) ? Address - 1 : Address + 1);
      ++result.Transferred;
      if (Count-- == 0) {
        result.TerminalCount = true;
        Terminal |= static_cast<std::uint8_t>(1u << channel);
        if (Mode & 0x10) {
          Address = BaseAddress;
          Count = BaseCount;
        } else {
          Masked = true;
        }
        break;
      }
    }
    return result;
  }
};

struct TransferCase {
  std::string Name;
  int Channel;
  std::uint8_t Mode;  // as written to port 0x0B; the low two bits are the channel
  std::uint16_t Address;
  std::uint8_t Page;
  std::uint16_t Count;
  bool Unmask;
  std::vector<std::size_t> Pieces;  // how many bytes the device offers each time
};

class DmaTransferTest : public testing::TestWithParam<TransferCase> {};

TEST_P(DmaTransferTest, MovesWhatTheByteModelMoves) {
  const TransferCase& c = GetParam();
  pc::Memory fast_memory, model_memory;
  // A pattern in memory shows bytes that are written where they must not be.
  for (std::uint32_t i = 0; i < pc::Memory::kSize; ++i) {
    fast_memory.Write8(i, static_cast<std::uint8_t>(i * 7 + 3));
    model_memory.Write8(i, static_cast<std::uint8_t>(i * 7 + 3));
  }
  pc::Dma8237 dma(fast_memory);
  dma.WriteSingleMask(static_cast<std::uint8_t>(4 | c.Channel));
  dma.ClearFlipFlop();
  dma.WriteMode(static_cast<std::uint8_t>(c.Mode | c.Channel));
  dma.WriteAddress(c.Channel, c.Address & 0xFF);
  dma.WriteAddress(c.Channel, c.Address >> 8);
  dma.WritePage(c.Channel, c.Page);
  dma.WriteCount(c.Channel, c.Count & 0xFF);
  dma.WriteCount(c.Channel, c.Count >> 8);
  if (c.Unmask) dma.WriteSingleMask(static_cast<std::uint8_t>(c.Channel));
  ByteModel model{c.Address, c.Address, c.Count,
                  c.Count,   c.Page,    static_cast<std::uint8_t>(c.Mode | c.Channel),
                  !c.Unmask};

  std::size_t offered = 0;
  for (std::size_t piece : c.Pieces) {
    std::vector<std::uint8_t> bytes(piece);
    for (std::size_t i = 0; i < piece; ++i)
      bytes[i] = static_cast<std::uint8_t>((offered + i) * 13 + 1);
    const auto fast = dma.DeviceToMemory(c.Channel, bytes.data(), piece);
    const auto slow = model.Transfer(model_memory, c.Channel, bytes.data(), piece);
    SCOPED_TRACE("piece after " + std::to_string(offered) + " bytes offered");
    EXPECT_EQ(fast.Transferred, slow.Transferred);
    EXPECT_EQ(fast.TerminalCount, slow.TerminalCount);
    EXPECT_EQ(dma.CurrentAddress(c.Channel), model.Address);
    EXPECT_EQ(dma.CurrentCount(c.Channel), model.Count);
    EXPECT_EQ(dma.Masked(c.Channel), model.Masked);
    EXPECT_EQ(dma.ReadStatus() & 0x0F, model.Terminal);
    model.Terminal = 0;  // reading the status clears it
    offered += piece;
  }
  const std::uint8_t* fast_bytes = fast_memory.At(0);
  const std::uint8_t* model_bytes = model_memory.At(0);
  const auto difference = std::mismatch(fast_bytes, fast_bytes + pc::Memory::kSize, model_bytes);
  EXPECT_EQ(difference.first - fast_bytes, pc::Memory::kSize) << "memory differs from here on";
}

// Modes: 0x44 single write to memory, 0x10 auto-initialisation, 0x20 address
// decrement, 0x40 verify, 0x48 read from memory.
INSTANTIATE_TEST_SUITE_P(
    Transfers, DmaTransferTest,
    testing::Values(
        TransferCase{"EndsAtTerminalCountWithinAPiece", 1, 0x44, 0x1000, 2, 99, true, {30, 30, 60}},
        TransferCase{
            "EndsAtTerminalCountOnAPieceBoundary", 1, 0x44, 0x1000, 2, 59, true, {30, 30, 5}},
        TransferCase{"BlockOfTheReceiver", 1, 0x44, 0x2710, 1, 4971, true, {1024, 1024, 4096}},
        TransferCase{"AutoInitReloadsAndGoesOn", 3, 0x54, 0x8000, 5, 9, true, {25, 25, 3, 7}},
        TransferCase{"WrapsAtTheEndOfThePage", 1, 0x44, 0xFFF0, 2, 0x1F, true, {40}},
        TransferCase{
            "WrapsMoreThanOnceInAWholePage", 0, 0x54, 0xFF00, 3, 0xFFFF, true, {70000, 70000}},
        TransferCase{"CountsDown", 1, 0x64, 0x4000, 2, 99, true, {50, 60}},
        TransferCase{"CountsDownThroughThePageStart", 1, 0x64, 0x0010, 2, 0x2F, true, {48}},
        TransferCase{"CountsDownWithAutoInit", 3, 0x74, 0x0005, 4, 15, true, {20, 20, 20}},
        TransferCase{
            "PageBeyondOneMegabyteWrapsAsMemoryDoes", 1, 0x44, 0xFFF8, 0x1F, 31, true, {40}},
        TransferCase{"MaskedChannelMovesNothing", 1, 0x44, 0x1000, 2, 99, false, {30, 80}},
        TransferCase{"VerifyCountsButLeavesMemory", 1, 0x40, 0x1000, 2, 49, true, {30, 30}},
        TransferCase{"ReadFromMemoryCountsButLeavesMemory", 3, 0x48, 0xFFF0, 2, 49, true, {60}},
        TransferCase{"NothingOffered", 1, 0x44, 0x1000, 2, 9, true, {0, 10}}),
    [](const testing::TestParamInfo<TransferCase>& info) { return info.param.Name; });

}  // namespace
