// grabslant's copies of the receiver's facts against the receiver's own: tools/ builds
// without the receiver's headers, so a change on one side alone fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "capture/Capture.h"
#include "common/CaptureBuffers.h"
#include "common/ReceiveState.h"
#include "demod/Demod.h"
#include "display/Display.h"
#include "platform/pc/Pit8254.h"
#include "common/ConfigText.h"
#include "tools/grabslant/receiver_facts.h"

namespace {

namespace fs = std::filesystem;
namespace facts = grabslant::receiver;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ReceiverFactsTest, CopiesAreTheReceiversOwn) {
  EXPECT_EQ(facts::kBlockSamples, BlockSamples);
  EXPECT_EQ(facts::kTimerHz, static_cast<double>(pc::Pit8254::kInputHertz));
  EXPECT_EQ(facts::kDspTimeConstant, DspTimeConstant);
  EXPECT_EQ(facts::kCardRate, 10000.0);
  EXPECT_EQ(facts::kSamplesPerPixel, SamplesPerPixel);
  EXPECT_EQ(facts::kTicksPerLine, NormalTicksPerLine);
  EXPECT_EQ(facts::kGrabWidth, GrabWidth);
  EXPECT_EQ(facts::kGrabHeight, GrabHeight);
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
