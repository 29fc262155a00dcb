// How a screen row travels to the page: its 640 levels two to a byte (the
// left pixel in the high nibble), 320 bytes, in base64 without line breaks:
// 428 characters a row.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace host {

inline constexpr std::size_t kPackedRowCharacters = 428;

// levels: 640 of them, each 0..15. Appends the row's characters to out.
void AppendPackedRow(std::span<const std::uint8_t> levels, std::string& out);

}  // namespace host
