/*
 * Sends each port access to the earliest claimed range that covers the port, and tells the
 * listeners about it whether or not a device answers.
 */
#include "platform/pc/PortBus.h"

namespace pc {

void PortBus::Claim(std::uint16_t first, std::uint16_t last, Reader reader, Writer writer) {
  ranges_.push_back({first, last, std::move(reader), std::move(writer)});
}

const PortBus::Range* PortBus::Find(std::uint16_t port) const {
  for (const Range& range : ranges_)
    if (port >= range.first && port <= range.last) return &range;
  return nullptr;
}

std::uint8_t PortBus::In(std::uint16_t port) const {
  const Range* range = Find(port);
  const std::uint8_t value = (range && range->reader) ? range->reader(port) : 0xFF;
  for (const Listener& listener : listeners_) listener(false, port, value);
  return value;
}

void PortBus::Out(std::uint16_t port, std::uint8_t value) const {
  // Listeners hear a write before the device acts on it, but a read only once its value is known.
  for (const Listener& listener : listeners_) listener(true, port, value);
  const Range* range = Find(port);
  if (range && range->writer) range->writer(port, value);
}

}  // namespace pc
