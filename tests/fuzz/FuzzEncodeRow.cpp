// Any bytes as a grab file's rows: the PCX code of every row decodes back to
// exactly the 640 bytes it was made from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "converter/Converter.h"

ConverterState Converter;

namespace {
std::vector<std::uint8_t> Coded;
}

// The encoder's byte source and sink, in memory instead of files.
std::uint8_t ReadInputByte() {
  if (Converter.InputPosition >= Converter.InputCount) return 0;
  return Converter.InputBuffer[Converter.InputPosition++];
}
void WriteOutputByte(std::uint8_t value) {
  Coded.push_back(value);
}
void FlushOutput() {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t row[RowWidth] = {};
  std::memcpy(row, data, size < RowWidth ? size : RowWidth);
  std::memcpy(Converter.InputBuffer, row, RowWidth);
  Converter.InputCount = RowWidth;
  Converter.InputPosition = 0;
  Coded.clear();
  EncodeRow();
  std::vector<std::uint8_t> decoded;
  for (std::size_t at = 0; at < Coded.size();) {
    const std::uint8_t byte = Coded[at++];
    if (byte >= 0xC0) {
      if (at >= Coded.size() || byte == 0xC0) std::abort();
      decoded.insert(decoded.end(), byte - 0xC0, Coded[at++]);
    } else {
      decoded.push_back(byte);
    }
  }
  if (decoded.size() != RowWidth || std::memcmp(decoded.data(), row, RowWidth) != 0) std::abort();
  return 0;
}
