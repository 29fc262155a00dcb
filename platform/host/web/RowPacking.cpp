#include "platform/host/web/RowPacking.h"

#include <algorithm>
#include <array>

namespace host {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void AppendPackedRow(std::span<const std::uint8_t> levels, std::string& out) {
  // Three packed bytes (six pixels) become four characters; 320 bytes leave
  // two over, which base64 pads with one '='.
  std::array<std::uint8_t, 321> packed{};
  const std::size_t bytes = std::min<std::size_t>(levels.size() / 2, packed.size() - 1);
  for (std::size_t i = 0; i < bytes; ++i)
    packed[i] = static_cast<std::uint8_t>((levels[2 * i] & 15) << 4 | (levels[2 * i + 1] & 15));
  for (std::size_t i = 0; i < bytes; i += 3) {
    const unsigned triple = packed[i] << 16 | packed[i + 1] << 8 | packed[i + 2];
    out += kAlphabet[triple >> 18 & 63];
    out += kAlphabet[triple >> 12 & 63];
    out += i + 1 < bytes ? kAlphabet[triple >> 6 & 63] : '=';
    out += i + 2 < bytes ? kAlphabet[triple & 63] : '=';
  }
}

}  // namespace host
