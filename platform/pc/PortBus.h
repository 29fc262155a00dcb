// The I/O port bus. Devices claim port ranges with a reader and a writer; a read
// from a port that no device claims returns 0xFF, as on the real bus, and a
// write to one goes nowhere.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

class PortBus {
 public:
  using Reader = std::function<std::uint8_t(std::uint16_t port)>;
  using Writer = std::function<void(std::uint16_t port, std::uint8_t value)>;

  void Claim(std::uint16_t first, std::uint16_t last, Reader reader, Writer writer);
  std::uint8_t In(std::uint16_t port) const;
  void Out(std::uint16_t port, std::uint8_t value) const;
  // Tests listen to every access in order.
  using Listener = std::function<void(bool write, std::uint16_t port, std::uint8_t value)>;
  void Listen(Listener listener) { listeners_.push_back(std::move(listener)); }

 private:
  struct Range {
    std::uint16_t first, last;
    Reader reader;
    Writer writer;
  };
  const Range* Find(std::uint16_t port) const;

  std::vector<Range> ranges_;
  std::vector<Listener> listeners_;
};

}  // namespace pc
