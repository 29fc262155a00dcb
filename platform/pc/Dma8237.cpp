#include "platform/pc/Dma8237.h"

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
  const int transfer = (c.Mode >> 2) & 3;  // 0 verify, 1 write to memory, 2 read from memory
  const bool decrement = (c.Mode & 0x20) != 0;
  const bool auto_init = (c.Mode & 0x10) != 0;
  while (result.Transferred < n && !c.Masked) {
    if (transfer == 1)
      memory_.Write8((std::uint32_t{c.Page} << 16) | c.Address, bytes[result.Transferred]);
    // The address counter wraps within 16 bits: the page register does not count.
    c.Address = static_cast<std::uint16_t>(decrement ? c.Address - 1 : c.Address + 1);
    ++result.Transferred;
    if (c.Count-- == 0) {
      result.TerminalCount = true;
      terminal_ |= static_cast<std::uint8_t>(1u << channel);
      if (auto_init) {
        c.Address = c.BaseAddress;
        c.Count = c.BaseCount;
      } else {
        c.Masked = true;  // the chip masks a channel that reaches terminal count
      }
      break;
    }
  }
  return result;
}

}  // namespace pc
