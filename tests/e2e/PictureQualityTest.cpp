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

#include "tests/support/RunCaptured.h"
#include "tools/faxgen/testcard.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640, kHeight = 480;
constexpr int kPixels = 621;                // a received line
constexpr double kSamplesPerLine = 5000.0;  // 0.5 s at the card's 10000 samples a second

struct Quality {
  double Exact = 0, WithinOne = 0;
  int OffsetSamples = 0;
};

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WritePgm(const fs::path& path, const faxgen::LevelPicture& card) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << card.width << " " << card.height << "\n255\n";
  for (std::uint8_t level : card.levels) out.put(static_cast<char>(255 - level * 17));
}

// Screen row r shows the pair of received lines 2r - 1 and 2r, that is card row
// r - 1 sent twice; pixel x is measured from sample 8x + 7 of its line on. The
// card's width spans the whole line, so a pixel stands for card column
// (8x + 10 + offset) x 640 / 5000, where offset is what the line start lags.
Quality Compare(const std::vector<std::uint8_t>& grab, const faxgen::LevelPicture& card) {
  Quality best;
  for (int offset = -40; offset <= 40; ++offset) {
    long exact = 0, within = 0, total = 0;
    for (int row = 2; row <= 466; ++row) {  // clear of the wrapped first row and the status bar
      for (int x = 0; x < kPixels; ++x) {
        const double sample = 8.0 * x + 10.0 + offset;
        const int column = static_cast<int>(sample * card.width / kSamplesPerLine);
        if (column < 0 || column >= card.width) continue;
        const int expected = card.At(column, row - 1);
        const int received = grab[static_cast<std::size_t>(row) * kWidth + x];
        exact += received == expected;
        within += std::abs(received - expected) <= 1;
        ++total;
      }
    }
    const double share = static_cast<double>(exact) / total;
    if (share > best.Exact) best = {share, static_cast<double>(within) / total, offset};
  }
  return best;
}

// The grab that the receiver makes of the test card, sent with the noise given.
std::vector<std::uint8_t> ReceiveTestCard(const char* snr, const faxgen::LevelPicture& card) {
  testing_support::ScratchDirectory directory;
  WritePgm("card.pgm", card);
  fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", "skyrx.cfg");
  const std::string faxgen = std::string(SKYRX_BINARY_DIR) + "/faxgen -o card.wav" +
                             (snr ? std::string(" --snr ") + snr : "") + " card.pgm >/dev/null";
  EXPECT_EQ(std::system(faxgen.c_str()), 0);
  const std::string receive =
      "SKYRX_AUDIO=card.wav SKYRX_CLOCK=fast SKYRX_DISPLAY=none "
      "SKYRX_TIME=2026-12-22T12:00:00 SKYRX_KEYS='end:G end+1:Esc' " +
      std::string(SKYRX_BINARY_DIR) + "/skyrx >receiver.log";
  EXPECT_EQ(std::system(receive.c_str()), 0);
  std::vector<std::uint8_t> grab = ReadFile("grab0.raw");
  EXPECT_EQ(grab.size(), std::size_t{kWidth * kHeight});
  return grab;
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
  ASSERT_EQ(grab.size(), std::size_t{kWidth * kHeight});
  const Quality quality = Compare(grab, card);
  std::printf("SNR %s dB: %.2f %% exact, %.2f %% within one level (line start offset %d samples)\n",
              floor.Snr ? floor.Snr : "no noise,", 100 * quality.Exact, 100 * quality.WithinOne,
              quality.OffsetSamples);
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
  ASSERT_EQ(grab.size(), std::size_t{kWidth * kHeight});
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
              first % kWidth, first / kWidth);
  EXPECT_LE(differing, kProcessorSlack) << "the received screen is in " << actual;
}

}  // namespace
