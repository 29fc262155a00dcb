#include "platform/pc/Dma8237.h"

#include <algorithm>
#include <cstring>

namespace pc {

void Dma8237::Claim(PortBus& bus) {
  bus.Claim(
      0x00, 0x0F,
      [this](std::uint16_t port) -> std::uint8_t {
        if (port < 8) return (port & 1) ? ReadCount(port / 2) : ReadAddress(port / 2);
        if (port == kStatusPort) return ReadStatus();
        return 0xFF;
      },
      [this](std::uint16_t port, std::uint8_t value) {
        if (port < 8) {
          if (port & 1)
            WriteCount(port / 2, value);
          else
            WriteAddress(port / 2, value);
          return;
        }
        switch (port) {
          case kSingleMaskPort:
            WriteSingleMask(value);
            break;
          case kModePort:
            WriteMode(value);
            break;
          case kFlipFlopPort:
            ClearFlipFlop();
            break;
          case kMasterClearPort:
            MasterClear();
            break;
          case kClearMaskPort:
            WriteAllMask(0);
            break;
          case kAllMaskPort:
            WriteAllMask(value);
            break;
          default:
            break;  // command (0x08) and request (0x09) registers: the PC's defaults suffice
        }
      });
  for (int channel = 0; channel < 4; ++channel)
    bus.Claim(
        kPagePorts[channel], kPagePorts[channel],
        [this, channel](std::uint16_t) { return channels_[channel].Page; },
        [this, channel](std::uint16_t, std::uint8_t value) { WritePage(channel, value); });
}

void Dma8237::WriteHalf(std::uint16_t& base, std::uint16_t& current, std::uint8_t value) {
  if (!high_byte_)
    base = static_cast<std::uint16_t>((base & 0xFF00) | value);
  else
    base = static_cast<std::uint16_t>((base & 0x00FF) | (value << 8));
  current = base;
  high_byte_ = !high_byte_;
}

std::uint8_t Dma8237::ReadHalf(std::uint16_t value) {
  const std::uint8_t half = high_byte_ ? value >> 8 : value & 0xFF;
  high_byte_ = !high_byte_;
  return half;
}

void Dma8237::WriteAddress(int channel, std::uint8_t value) {
  WriteHalf(channels_[channel].BaseAddress, channels_[channel].Address, value);
}

void Dma8237::WriteCount(int channel, std::uint8_t value) {
  WriteHalf(channels_[channel].BaseCount, channels_[channel].Count, value);
}

std::uint8_t Dma8237::ReadAddress(int channel) {
  return ReadHalf(channels_[channel].Address);
}

std::uint8_t Dma8237::ReadCount(int channel) {
  return ReadHalf(channels_[channel].Count);
}

void Dma8237::WriteSingleMask(std::uint8_t value) {
  channels_[value & 3].Masked = (value & 4) != 0;
}

void Dma8237::WriteMode(std::uint8_t value) {
  channels_[value & 3].Mode = value;
}

void Dma8237::MasterClear() {
  for (Channel& channel : channels_) channel.Masked = true;
  high_byte_ = false;
  terminal_ = 0;
}

void Dma8237::WriteAllMask(std::uint8_t value) {
  for (int channel = 0; channel < 4; ++channel) channels_[channel].Masked = (value >> channel) & 1;
}

std::uint8_t Dma8237::ReadStatus() {
  const std::uint8_t status = terminal_;
  terminal_ = 0;
  return status;
}

Dma8237::Result Dma8237::DeviceToMemory(int channel, const std::uint8_t* bytes, std::size_t n) {
  Result result;
  if (channel < 0 || channel > 3) return result;
  Channel& c = channels_[channel];
  if (c.Masked) return result;
  // The chip stops at terminal count: count + 1 bytes after programming.
  const std::size_t left = std::size_t{c.Count} + 1;
  const std::size_t moved = n < left ? n : left;
  const bool decrement = (c.Mode & 0x20) != 0;
  if (((c.Mode >> 2) & 3) == 1) {  // 0 verify and 2 read from memory leave memory alone
    if (decrement)
      CopyDown(c.Page, c.Address, bytes, moved);
    else
      CopyUp(c.Page, c.Address, bytes, moved);
  }
  // The address counter wraps within 16 bits: the page register does not count.
  const auto step = static_cast<std::uint16_t>(moved);
  c.Address = static_cast<std::uint16_t>(decrement ? c.Address - step : c.Address + step);
  c.Count = static_cast<std::uint16_t>(c.Count - step);
  result.Transferred = moved;
  if (moved == left) {
    result.TerminalCount = true;
    terminal_ |= static_cast<std::uint8_t>(1u << channel);
    if ((c.Mode & 0x10) != 0) {  // auto-initialisation
      c.Address = c.BaseAddress;
      c.Count = c.BaseCount;
    } else {
      c.Masked = true;  // the chip masks a channel that reaches terminal count
    }
  }
  return result;
}

// A page is 64 KiB of physical memory, so a run that stays within it is one
// block of host memory; the counter's wrap starts a second run.
void Dma8237::CopyUp(std::uint8_t page, std::uint16_t address, const std::uint8_t* bytes,
                     std::size_t n) {
  while (n > 0) {
    const std::size_t run = std::min<std::size_t>(n, 0x10000 - std::size_t{address});
    std::memcpy(memory_.At((std::uint32_t{page} << 16) | address), bytes, run);
    bytes += run;
    n -= run;
    address = 0;
  }
}

// Byte i goes to address - i: each run is written backwards, ending at the
// page's first byte before the counter wraps to its last.
void Dma8237::CopyDown(std::uint8_t page, std::uint16_t address, const std::uint8_t* bytes,
                       std::size_t n) {
  while (n > 0) {
    const std::size_t run = std::min<std::size_t>(n, std::size_t{address} + 1);
    std::uint8_t* top = memory_.At((std::uint32_t{page} << 16) | address);
    std::reverse_copy(bytes, bytes + run, top + 1 - run);
    bytes += run;
    n -= run;
    address = 0xFFFF;
  }
}

}  // namespace pc
