/*
 * Writes single JSON values as text, a quoted string or a number; joining them into objects and
 * arrays is left to the caller.
 */
#include "platform/host/web/JsonText.h"

#include <cmath>
#include <cstdio>

namespace host {

std::string JsonString(std::string_view text) {
  std::string out;
  // Room for the quotes and a text without escapes; escapes make the string grow beyond it.
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string JsonNumber(double value, int decimals) {
  // JSON has no way to write these values, and printf would give words such as nan or inf, which a
  // browser's JSON.parse rejects.
  if (!std::isfinite(value)) return "null";
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace host
