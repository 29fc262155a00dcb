// Any bytes as a configuration file: the reader never runs past the contents,
// always moves forward, and agrees with a plain reference on every value text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/ConfigText.h"

namespace {

// Accepts one optional sign, an optional $ for hex, then digits to the very end of the text; value
// is written only on success.
bool ReferenceParse(const std::string& text, std::int32_t& value) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const bool hex = at < text.size() && text[at] == '$';
  at += hex;
  // Stops empty text, "-" and "$", which hold no digit and would otherwise pass as 0.
  if (at == text.size()) return false;
  long long magnitude = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + digit;
    // Checked after each digit, so the next multiplication by 16 starts from at most 32 bits and
    // cannot overflow, however long the text.
    if (magnitude > 0xFFFFFFFFLL) return false;
  }
  if (hex) {
    const auto bits = static_cast<std::uint32_t>(magnitude);
    // Hex wraps as a 32-bit pattern: $FFFFFFFF gives -1 and -$FFFFFFFF gives 1, while decimal
    // 4294967295 is refused below.
    value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
    return true;
  }
  const long long signed_value = negative ? -magnitude : magnitude;
  if (signed_value < INT32_MIN || signed_value > INT32_MAX) return false;
  value = static_cast<std::int32_t>(signed_value);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::int32_t value = 0, reference = 0;
  const bool parsed = ParseWholeNumber(bytes, value);
  if (parsed != ReferenceParse(bytes, reference) || (parsed && value != reference)) std::abort();

  ConfigText text;
  text.Contents = bytes;
  for (int entry = 0; entry < 22; ++entry) {
    const std::size_t before = text.Position;
    // The loop counts are fixed, so short contents keep the readers being called once the text has
    // run out; only Position is checked, not the values.
    for (int v = 0; v < 4; ++v) ReadValue(text, value);
    SkipRestOfLine(text);
    if (text.Position > text.Contents.size() || text.Position < before) std::abort();
  }
  return 0;
}
