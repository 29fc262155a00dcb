// The whole chain: the test card is sent as a fax tone by faxgen, received by
// skyrx on the fast clock with no window, grabbed at the end of the recording,
// and the grab is laid over the card. Every received pixel stands for a point
// of the card; the share of pixels that come back as their level, or within
// one level, must stay above a floor that a real fault (a wrong rounding, a
// lost line, exchanged buffers) falls well below.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/CardReception.h"
#include "tools/faxgen/testcard.h"

namespace {

namespace fs = std::filesystem;
using testing_support::kGrabHeight;
using testing_support::kGrabWidth;
using testing_support::Quality;

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The grab that the receiver makes of the test card, sent with the noise given.
std::vector<std::uint8_t> ReceiveTestCard(const char* snr, const faxgen::LevelPicture& card) {
  const testing_support::Reception reception =
      testing_support::ReceivePicture(card, snr ? std::string("--snr ") + snr : "");
  EXPECT_EQ(reception.SenderStatus, 0);
  EXPECT_EQ(reception.ReceiverStatus, 0);
  EXPECT_EQ(reception.Grab.size(), std::size_t{kGrabWidth * kGrabHeight});
  return reception.Grab;
}

struct Floor {
  const char* Snr;  // nullptr: no noise
  double Exact, WithinOne;
};

void PrintTo(const Floor& floor, std::ostream* out) {
  *out << (floor.Snr ? floor.Snr : "no noise") << ", floors " << floor.Exact << " / "
       << floor.WithinOne;
}

class PictureQualityTest : public ::testing::TestWithParam<Floor> {};

TEST_P(PictureQualityTest, TheTestCardComesBack) {
  const Floor floor = GetParam();
  const faxgen::LevelPicture card = faxgen::MakeTestCard();
  const std::vector<std::uint8_t> grab = ReceiveTestCard(floor.Snr, card);
  ASSERT_EQ(grab.size(), std::size_t{kGrabWidth * kGrabHeight});
  const Quality quality = testing_support::CompareWithCard(grab, card);
  std::printf(
      "SNR %s dB: %.2f %% exact, %.2f %% within one level, %.2f %% within one of the span (line "
      "start offset %d samples)\n",
      floor.Snr ? floor.Snr : "no noise,", 100 * quality.Exact, 100 * quality.WithinOne,
      100 * quality.WithinOneOfSpan, quality.OffsetSamples);
  EXPECT_GE(quality.Exact, floor.Exact);
  EXPECT_GE(quality.WithinOne, floor.WithinOne);
}

INSTANTIATE_TEST_SUITE_P(Noise, PictureQualityTest,
                         ::testing::Values(Floor{nullptr, 0.90, 0.95}, Floor{"20", 0.65, 0.93},
                                           Floor{"10", 0.30, 0.70}),
                         [](const auto& info) {
                           return std::string(info.param.Snr ? "Snr" : "NoNoise") +
                                  (info.param.Snr ? info.param.Snr : "");
                         });

// The whole screen of a clean reception, to the pixel: picture, grid dots
// where no row covers them, the hint line and the status bar. A fast-clock run
// is the same on every run, so any change shows here; the README beside the
// golden file says how to renew it.
TEST(GoldenPictureTest, TheTestCardGrabIsTheSameToThePixel) {
  const fs::path golden = fs::path(SKYRX_SOURCE_DIR) / "tests/golden/testcard.raw";
  const std::vector<std::uint8_t> grab = ReceiveTestCard(nullptr, faxgen::MakeTestCard());
  ASSERT_EQ(grab.size(), std::size_t{kGrabWidth * kGrabHeight});
  if (std::getenv("SKYRX_RENEW_GOLDEN")) {
    std::ofstream(golden, std::ios::binary)
        .write(reinterpret_cast<const char*>(grab.data()),
               static_cast<std::streamsize>(grab.size()));
  }
  const std::vector<std::uint8_t> expected = ReadFile(golden);
  ASSERT_EQ(expected.size(), grab.size()) << golden;
  long differing = 0;
  std::size_t first = 0;
  for (std::size_t at = grab.size(); at-- > 0;)
    if (grab[at] != expected[at]) ++differing, first = at;
  if (differing == 0) return;
  const fs::path actual = fs::path(SKYRX_BINARY_DIR) / "testcard.actual.raw";
  std::ofstream(actual, std::ios::binary)
      .write(reinterpret_cast<const char*>(grab.data()), static_cast<std::streamsize>(grab.size()));
  // libsoxr picks its vector code by the processor it runs on, which may move a
  // sample by its last bit and a pixel on an edge by one level. A real change
  // of the picture moves thousands.
  constexpr long kProcessorSlack = 200;
  std::printf("%ld pixels differ from the golden screen, the first at (%zu, %zu)\n", differing,
              first % kGrabWidth, first / kGrabWidth);
  EXPECT_LE(differing, kProcessorSlack) << "the received screen is in " << actual;
}

}  // namespace
