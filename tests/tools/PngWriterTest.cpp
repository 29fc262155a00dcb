// grabpng's PNG writer as the station uses it: a palette of its caller's, a whole chart of
// any height, a picture made in memory, a file that is replaced whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/GreyPalette.h"
#include "tests/support/RunCaptured.h"
#include "tests/tools/DecodePng.h"
#include "tools/grabpng/png_writer.h"
#include "tools/grabpng/shades.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Chart(int rows) {
  Bytes levels(std::size_t{640} * rows);
  for (std::size_t i = 0; i < levels.size(); ++i)
    levels[i] = static_cast<std::uint8_t>((i / 640 / 7 + i % 640 / 13) % 16);
  return levels;
}

grabpng::Palette Colours() {
  grabpng::Palette palette;
  for (int i = 0; i < 16; ++i)
    palette[i] = {static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 3),
                  static_cast<std::uint8_t>(i * i)};
  return palette;
}

Bytes Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Files() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Any height, the caller's colours, the levels as the indices: the picture decodes to what
// was given, whether made in memory or in a file, and the two are the same bytes.
TEST(PngWriterTest, WritesAnyHeightWithTheGivenPalette) {
  testing_support::ScratchDirectory folder;
  for (const int rows : {1, 480, 1400}) {
    const Bytes levels = Chart(rows);
    Bytes png;
    std::string error;
    ASSERT_TRUE(grabpng::EncodeIndexedPng(levels, Colours(), png, error)) << error;
    const testing_support::DecodedPng decoded = testing_support::DecodePng(png);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 640);
    EXPECT_EQ(decoded.height, rows);
    EXPECT_EQ(decoded.bit_depth, 4);
    EXPECT_EQ(decoded.colour_type, 3);  // indexed
    const grabpng::Palette colours = Colours();
    EXPECT_EQ(decoded.palette, std::vector<grabpng::Colour>(colours.begin(), colours.end()));
    EXPECT_EQ(decoded.indices, levels);

    ASSERT_TRUE(grabpng::WriteIndexedPng("chart.png", levels, Colours(), error)) << error;
    EXPECT_EQ(Contents("chart.png"), png);
  }
  EXPECT_EQ(Files(), std::vector<std::string>{"chart.png"});
}

TEST(PngWriterTest, RefusesWhatIsNoPictureAndWritesNothing) {
  testing_support::ScratchDirectory folder;
  Bytes high = Chart(3);
  high[640 * 2 + 5] = 16;
  const struct {
    Bytes Levels;
    std::string Error;
  } cases[] = {
      {Bytes{}, "a picture of 0 pixels is no whole number of rows of 640"},
      {Bytes(641), "a picture of 641 pixels is no whole number of rows of 640"},
      {high, "a picture holds 16 at row 2, column 5; its levels are 0 to 15"},
  };
  for (const auto& c : cases) {
    Bytes png{1, 2, 3};
    std::string error;
    EXPECT_FALSE(grabpng::EncodeIndexedPng(c.Levels, grabpng::GreyPalette(), png, error));
    EXPECT_EQ(error, c.Error);
    EXPECT_TRUE(png.empty());
    error.clear();
    EXPECT_FALSE(grabpng::WriteIndexedPng("chart.png", c.Levels, grabpng::GreyPalette(), error));
    EXPECT_EQ(error, c.Error);
  }
  EXPECT_TRUE(Files().empty());
}

// A picture that replaces another keeps the other's permissions, a new one gets a new file's,
// and a link keeps pointing at the picture it names.
TEST(PngWriterTest, ReplacesAFileWholeAsTheOldOneWas) {
  testing_support::ScratchDirectory folder;
  const mode_t mask = ::umask(022);
  std::string error;
  ASSERT_TRUE(grabpng::WriteIndexedPng("new.png", Chart(2), grabpng::GreyPalette(), error));
  struct stat info {};
  ASSERT_EQ(::stat("new.png", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  std::ofstream("old.png") << "an older picture";
  ::chmod("old.png", 0640);
  fs::create_symlink("old.png", "link.png");
  ASSERT_TRUE(grabpng::WriteIndexedPng("link.png", Chart(2), grabpng::GreyPalette(), error));
  EXPECT_TRUE(fs::is_symlink("link.png"));
  ASSERT_EQ(::stat("old.png", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_TRUE(testing_support::DecodePngFile("old.png").ok);
  EXPECT_EQ(Files(), (std::vector<std::string>{"link.png", "new.png", "old.png"}));
  ::umask(mask);
}

// grabpng's default shades are the receiver's own.
TEST(ShadesTest, DefaultShadesAreTheReceiversGreyPalette) {
  for (int level = 0; level < GreyLevels; ++level) {
    EXPECT_EQ(grabpng::kDefaultShades[level], GreyPalette[level].Red) << level;
    EXPECT_EQ(grabpng::kDefaultShades[level], GreyPalette[level].Green) << level;
    EXPECT_EQ(grabpng::kDefaultShades[level], GreyPalette[level].Blue) << level;
  }
}

}  // namespace
