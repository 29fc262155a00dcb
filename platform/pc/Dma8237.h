// The first 8237 DMA controller (8-bit channels 0..3) with the PC's page
// registers. A device hands it bytes on its channel; the chip writes them to
// memory at page:address, counting the address within its 64 KiB page (the
// chip's address counter has 16 bits; the page register does not count), and
// reaches terminal count after count + 1 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/pc/Memory.h"
#include "platform/pc/PortBus.h"

namespace pc {

class Dma8237 {
 public:
  static constexpr std::uint16_t kStatusPort = 0x08;
  static constexpr std::uint16_t kSingleMaskPort = 0x0A;
  static constexpr std::uint16_t kModePort = 0x0B;
  static constexpr std::uint16_t kFlipFlopPort = 0x0C;
  static constexpr std::uint16_t kMasterClearPort = 0x0D;
  static constexpr std::uint16_t kClearMaskPort = 0x0E;
  static constexpr std::uint16_t kAllMaskPort = 0x0F;
  // Page registers of channels 0..3, as the PC wires them.
  static constexpr std::array<std::uint16_t, 4> kPagePorts = {0x87, 0x83, 0x81, 0x82};

  explicit Dma8237(Memory& memory) : memory_(memory) {}

  void Claim(PortBus& bus);

  struct Result {
    std::size_t Transferred = 0;
    bool TerminalCount = false;  // the transfer ended the channel's count
  };
  // A device on `channel` moves up to n bytes into memory. Nothing moves while
  // the channel is masked; a read transfer or verify moves nothing into memory
  // but still counts.
  Result DeviceToMemory(int channel, const std::uint8_t* bytes, std::size_t n);

  void WriteAddress(int channel, std::uint8_t value);
  void WriteCount(int channel, std::uint8_t value);
  std::uint8_t ReadAddress(int channel);
  std::uint8_t ReadCount(int channel);
  void WritePage(int channel, std::uint8_t value) { channels_[channel].Page = value; }
  void WriteSingleMask(std::uint8_t value);
  void WriteMode(std::uint8_t value);
  void ClearFlipFlop() { high_byte_ = false; }
  void MasterClear();
  void WriteAllMask(std::uint8_t value);
  std::uint8_t ReadStatus();

  bool Masked(int channel) const { return channels_[channel].Masked; }
  std::uint8_t Mode(int channel) const { return channels_[channel].Mode; }
  std::uint16_t CurrentAddress(int channel) const { return channels_[channel].Address; }
  std::uint16_t CurrentCount(int channel) const { return channels_[channel].Count; }
  std::uint8_t Page(int channel) const { return channels_[channel].Page; }

 private:
  struct Channel {
    std::uint16_t BaseAddress = 0, Address = 0;
    std::uint16_t BaseCount = 0, Count = 0;
    std::uint8_t Page = 0;
    std::uint8_t Mode = 0;
    bool Masked = true;
  };
  // Writes one byte of a 16-bit register through the byte-pointer flip-flop.
  void WriteHalf(std::uint16_t& base, std::uint16_t& current, std::uint8_t value);
  std::uint8_t ReadHalf(std::uint16_t value);
  // Writes n device bytes from address on, counting up or down within the page.
  void CopyUp(std::uint8_t page, std::uint16_t address, const std::uint8_t* bytes, std::size_t n);
  void CopyDown(std::uint8_t page, std::uint16_t address, const std::uint8_t* bytes, std::size_t n);

  Memory& memory_;
  std::array<Channel, 4> channels_;
  bool high_byte_ = false;
  std::uint8_t terminal_ = 0;  // status bits 0..3, cleared by reading the status
};

}  // namespace pc
