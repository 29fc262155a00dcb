// The little JSON the web view writes: strings quoted with their escapes, and
// numbers that are always valid JSON.
#pragma once

#include <string>
#include <string_view>

namespace host {

// "text" with ", \ and control characters escaped; bytes of 0x80 and above
// pass as they are (the texts are UTF-8 or ASCII).
std::string JsonString(std::string_view text);
// A finite number with `decimals` after the point; null for NaN or infinity.
std::string JsonNumber(double value, int decimals);

}  // namespace host
