// grabslant's copies of the receiver's facts against the receiver's own: tools/ builds
// without the receiver's headers, so a change on one side alone fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "capture/Capture.h"
#include "common/CaptureBuffers.h"
#include "platform/pc/Pit8254.h"
#include "receiver/ConfigText.h"
#include "tools/grabslant/receiver_facts.h"

namespace {

namespace fs = std::filesystem;
namespace facts = grabslant::receiver;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The value of `constexpr ... name = value;` on one line of source, if the line holds one.
bool Definition(const std::string& line, const std::string& name, long& value) {
  const std::size_t at = line.find(" " + name + " = ");
  if (at == std::string::npos || line.find("constexpr") > at) return false;
  const std::size_t digits = at + name.size() + 4;
  const std::size_t end = line.find_first_not_of("0123456789", digits);
  if (end == digits || end == std::string::npos || line[end] != ';') return false;
  value = std::stol(line.substr(digits, end - digits));
  return true;
}

// Every value the receiver's rooms define for `name`, in headers and sources alike: a fact that
// lives only in a .cpp is pinned to what is written there, and stays pinned when it moves into
// a header.
std::vector<long> DefinedValues(const std::string& name) {
  std::vector<long> values;
  for (const char* room : {"receiver", "demod", "capture", "common", "display"})
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(SKYRX_SOURCE_DIR) / room)) {
      std::istringstream text(ReadFile(entry.path()));
      long value = 0;
      for (std::string line; std::getline(text, line);)
        if (Definition(line, name, value)) values.push_back(value);
    }
  return values;
}

TEST(ReceiverFactsTest, HeaderConstantsAreTheReceiversOwn) {
  EXPECT_EQ(facts::kBlockSamples, BlockSamples);
  EXPECT_EQ(facts::kTimerHz, static_cast<double>(pc::Pit8254::kInputHertz));
  EXPECT_EQ(facts::kDspTimeConstant, DspTimeConstant);
  EXPECT_EQ(facts::kCardRate, 10000.0);
}

// SamplesPerPixel is written in demod/PixelDemodulator.cpp only, NormalTicksPerLine in
// receiver/ReceiveLoop.cpp and demod/PixelDemodulator.cpp, the grab's size in
// display/GrabFiles.cpp.
TEST(ReceiverFactsTest, SourceConstantsAreTheReceiversOwn) {
  struct Fact {
    const char* Name;
    long Copy;
  };
  for (const Fact& fact :
       {Fact{"SamplesPerPixel", facts::kSamplesPerPixel},
        Fact{"NormalTicksPerLine", facts::kTicksPerLine}, Fact{"GrabWidth", facts::kGrabWidth},
        Fact{"GrabHeight", facts::kGrabHeight}}) {
    const std::vector<long> values = DefinedValues(fact.Name);
    ASSERT_FALSE(values.empty()) << fact.Name << " is defined nowhere in the receiver";
    for (long value : values) EXPECT_EQ(value, fact.Copy) << fact.Name;
  }
}

// The default is the example configuration's first value, read by the receiver's own reader.
TEST(ReceiverFactsTest, DefaultSweepDelayIsTheExampleConfigurations) {
  ConfigText text;
  text.Contents = ReadFile(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg");
  std::int32_t value = 0;
  ASSERT_TRUE(ReadValue(text, value));
  EXPECT_EQ(value, facts::kDefaultSweepDelay);
}

}  // namespace
