// grabslant's copies of the receiver's facts against the receiver's own: tools/ builds
// without the receiver's headers, so a change on one side alone fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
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

// Every value the receiver's rooms define for `name` (`constexpr ... name = value;`), in
// headers and sources alike: a fact that lives only in a .cpp is pinned to what is written
// there, and stays pinned when it moves into a header.
std::vector<long> DefinedValues(const std::string& name) {
  const std::regex definition("constexpr[^;=]*\\b" + name + "\\s*=\\s*([0-9]+)\\s*;");
  std::vector<long> values;
  for (const char* room : {"receiver", "demod", "capture", "common", "display"})
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(SKYRX_SOURCE_DIR) / room)) {
      const std::string text = ReadFile(entry.path());
      for (std::sregex_iterator match(text.begin(), text.end(), definition), end; match != end;
           ++match)
        values.push_back(std::stol((*match)[1]));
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
