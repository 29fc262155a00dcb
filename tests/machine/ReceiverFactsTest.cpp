// The operator's copies of the receiver's facts (platform/host/operator/
// ReceiverFacts.h) against the receiver's own. The machine may not include the
// receiver's headers; a test may. Two of the facts are still named only
// inside the receiver's source files, so they are read from there, as written.
// The timer's rate is no copy: it is the machine's own 8254's.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "capture/Capture.h"
#include "platform/host/operator/ReceiverFacts.h"

namespace {

// The whole number a source file of the receiver sets `name` to, as in
// "constexpr std::uint16_t NormalTicksPerLine = 10;"; -1 when it sets none.
long WrittenIn(const std::string& file, const std::string& name) {
  std::ifstream in(std::string(SKYRX_SOURCE_DIR) + "/" + file);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(" " + name + " = ");
    if (at == std::string::npos || line.find("constexpr ") > at) continue;
    const std::string value = line.substr(at + name.size() + 4);
    const std::size_t digits = value.find_first_not_of("0123456789");
    if (digits > 0 && digits != std::string::npos && value[digits] == ';')
      return std::stol(value.substr(0, digits));
  }
  return -1;
}

TEST(ReceiverFactsTest, TheOperatorsCopiesAreTheReceivers) {
  EXPECT_EQ(host::receiver::kNudgeDivisor, NudgeDivisor);
  EXPECT_EQ(host::receiver::kSamplesPerPixel,
            WrittenIn("demod/PixelDemodulator.cpp", "SamplesPerPixel"));
  // Both the receive loop and the demodulator restate it.
  EXPECT_EQ(host::receiver::kNormalTicksPerLine,
            WrittenIn("receiver/ReceiveLoop.cpp", "NormalTicksPerLine"));
  EXPECT_EQ(host::receiver::kNormalTicksPerLine,
            WrittenIn("demod/PixelDemodulator.cpp", "NormalTicksPerLine"));
}

}  // namespace
