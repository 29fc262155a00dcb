// The slant meter: grabs drawn with a known lean, grabs without anything upright,
// and charts sent off the receiver's line period, received by the built skyrx.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/CardReception.h"
#include "tests/support/RunCaptured.h"
#include "tools/faxgen/testcard.h"
#include "tests/grabslant/Bars.h"
#include "tools/grabslant/slant.h"

namespace {

using grabslant::kGrabBytes;
using grabslant::kGrabWidth;
using grabslant::MeasureSlant;

using grabslant_test::DarkShare;

// The bars as the receiver paints them when every row starts `slant` pixels
// earlier in the sent line than the one above: each pixel the mean of its span.
std::vector<std::uint8_t> LeaningGrab(double slant, int sweep_delay, double noise = 0) {
  const double circumference = grabslant::LineCircumference(sweep_delay);
  std::vector<std::uint8_t> grab(kGrabBytes, 0);
  std::mt19937 random(7);
  std::normal_distribution<double> jitter(0, noise > 0 ? noise : 1);
  for (int row = 1; row < 468; ++row)
    for (int x = 0; x < grabslant::kLinePixels; ++x) {
      const double from = x - slant * row;
      double level = 15 * DarkShare(from, from + 1, circumference);
      if (noise > 0) level += jitter(random);
      grab[static_cast<std::size_t>(row) * kGrabWidth + x] =
          static_cast<std::uint8_t>(std::clamp(std::lround(level), 0L, 15L));
    }
  return grab;
}

struct LeanCase {
  double Slant;
  int SweepDelay;
  double Noise;  // levels of Gaussian noise on every pixel
};

void PrintTo(const LeanCase& c, std::ostream* out) {
  *out << c.Slant << " px a row at " << c.SweepDelay << ", noise " << c.Noise;
}

class LeanTest : public ::testing::TestWithParam<LeanCase> {};

// Right and left, shallow and steep, across the gap and round the circle, on a
// longer line too: the shear found is the one drawn, to a small part of a ppm.
TEST_P(LeanTest, FindsTheLeanItWasDrawnWith) {
  const LeanCase c = GetParam();
  const grabslant::Slant slant =
      MeasureSlant(LeaningGrab(c.Slant, c.SweepDelay, c.Noise), c.SweepDelay);
  ASSERT_TRUE(slant.found) << slant.why;
  EXPECT_NEAR(slant.pixels_per_row, c.Slant, 0.0008);  // 0.6 ppm
  const double received = grabslant::LineCircumference(c.SweepDelay) * 8;
  EXPECT_NEAR(slant.ppm, 4 * c.Slant / received * 1e6, 1.0);
  // The new delay stretches the line by the same share.
  EXPECT_NEAR(slant.sweep_delay, c.SweepDelay * (1 + 4 * c.Slant / received), 0.5 + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Leans, LeanTest,
                         ::testing::Values(LeanCase{0.127, 59659, 0}, LeanCase{-0.373, 59659, 0},
                                           LeanCase{1.61, 59659, 0}, LeanCase{-0.05, 65000, 0},
                                           LeanCase{0.9, 62000, 0}, LeanCase{0.25, 59659, 3}));

// Either end of the search is refused, not taken for the lean: a lean there may be steeper.
TEST(SlantTest, RefusesALeanAtEitherEndOfItsSearchRange) {
  for (const double lean : {2.2, -2.2, 2.5, -2.5}) {
    const grabslant::Slant slant = MeasureSlant(LeaningGrab(lean, 59659), 59659);
    EXPECT_FALSE(slant.found) << lean << " taken as " << slant.pixels_per_row;
    EXPECT_NE(slant.why.find("end of the search"), std::string::npos) << lean << ": " << slant.why;
  }
  for (const double lean : {1.9, -1.9}) {
    const grabslant::Slant slant = MeasureSlant(LeaningGrab(lean, 59659), 59659);
    ASSERT_TRUE(slant.found) << lean << ": " << slant.why;
    EXPECT_NEAR(slant.pixels_per_row, lean, 0.0008);
  }
}

// The receiver paints a pixel it hears no tone for as the pixel above it: a silence paints
// copies of the row before it, upright features that were never sent. Left in, 300 of them
// would outweigh the 161 rows of the leaning bars left.
TEST(SlantTest, LeavesOutRowsPaintedOverSilence) {
  std::vector<std::uint8_t> grab = LeaningGrab(0.3, 59659, 1);
  for (int row = 150; row < 450; ++row)
    std::copy_n(grab.begin() + 149 * kGrabWidth, kGrabWidth, grab.begin() + row * kGrabWidth);
  const grabslant::Slant slant = MeasureSlant(grab, 59659);
  ASSERT_TRUE(slant.found) << slant.why;
  EXPECT_NEAR(slant.pixels_per_row, 0.3, 0.0008);
  // The copies, and the rows either side, where a silence may begin or end within the row.
  EXPECT_EQ(slant.silent_rows, 302);
  EXPECT_EQ(slant.rows, grabslant::kLastRow - grabslant::kFirstRow + 1 - 302);
}

// A whole chart as it was painted, however tall, measures as a grab does.
TEST(SlantTest, MeasuresRowsOfAnyNumber) {
  const double circumference = grabslant::LineCircumference(59659);
  std::vector<std::uint8_t> rows(std::size_t{kGrabWidth} * 1400, 0);
  for (int row = 0; row < 1400; ++row)
    for (int x = 0; x < grabslant::kLinePixels; ++x) {
      const double from = x + 0.4 * row;
      rows[static_cast<std::size_t>(row) * kGrabWidth + x] = static_cast<std::uint8_t>(
          std::lround(15 * DarkShare(std::fmod(from, circumference),
                                     std::fmod(from, circumference) + 1, circumference)));
    }
  const grabslant::Slant slant = grabslant::MeasureRows(rows, 59659);
  ASSERT_TRUE(slant.found) << slant.why;
  EXPECT_NEAR(slant.pixels_per_row, -0.4, 0.0008);
  EXPECT_EQ(slant.rows, 1400);
  EXPECT_FALSE(grabslant::MeasureRows(std::vector<std::uint8_t>(kGrabWidth + 1), 59659).found);
}

TEST(SlantTest, RefusesGrabsWithNothingUpright) {
  std::vector<std::uint8_t> uniform(kGrabBytes, 7);
  std::vector<std::uint8_t> noise(kGrabBytes);
  std::mt19937 random(3);
  for (std::uint8_t& level : noise) level = static_cast<std::uint8_t>(random() % 16);
  std::vector<std::uint8_t> stripes(kGrabBytes);
  for (std::size_t at = 0; at < kGrabBytes; ++at) stripes[at] = (at / kGrabWidth / 10) % 2 ? 15 : 0;
  std::vector<std::uint8_t> unpainted(kGrabBytes, 0);  // the grid's dots only
  for (int y = 19; y < 480; y += 20)
    for (int x = 20; x <= 620; x += 20)
      unpainted[static_cast<std::size_t>(y) * kGrabWidth + x] = 15;
  for (const auto* grab : {&uniform, &noise, &stripes, &unpainted}) {
    const grabslant::Slant slant = MeasureSlant(*grab, 59659);
    EXPECT_FALSE(slant.found) << slant.pixels_per_row;
    EXPECT_FALSE(slant.why.empty());
  }
}

struct ProgramRun {
  int Status = -1;
  std::string Out, Err;
};

ProgramRun Grabslant(const std::string& arguments) {
  const int raw = std::system(
      (std::string(GRABSLANT_BINARY) + " " + arguments + " >out.txt 2>err.txt").c_str());
  auto read = [](const char* name) {
    std::stringstream text;
    text << std::ifstream(name).rdbuf();
    return text.str();
  };
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read("out.txt"), read("err.txt")};
}

void WriteGrab(const std::string& name, const std::vector<std::uint8_t>& grab) {
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(grab.data()), static_cast<std::streamsize>(grab.size()));
}

std::string LastLine(const std::string& text) {
  const std::size_t end = text.find_last_not_of('\n');
  const std::size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

struct SentCase {
  const char* Chart;  // "card", or "edge": left half white, right half black
  const char* Options;
  long SweepDelay;  // what grabslant must advise
  double Ppm;       // the sender's line against the receiver's at 59659
};

void PrintTo(const SentCase& c, std::ostream* out) {
  *out << c.Chart << " " << c.Options;
}

class SentOffTest : public ::testing::TestWithParam<SentCase> {};

// The sender's line is off by N ppm; the receiver keeps its 59659 (1.7 ppm
// short of half a second): the advice brings the two lines together.
TEST_P(SentOffTest, AdvisesTheSweepDelayOfTheSendersLine) {
  const SentCase c = GetParam();
  faxgen::LevelPicture chart = faxgen::MakeTestCard();
  if (std::string(c.Chart) == "edge") {
    chart = faxgen::LevelPicture(640, 480, 0);
    for (int y = 0; y < 480; ++y)
      for (int x = 320; x < 640; ++x) chart.Set(x, y, 15);
  }
  const testing_support::Reception reception = testing_support::ReceivePicture(chart, c.Options);
  ASSERT_EQ(reception.Grab.size(), kGrabBytes);
  testing_support::ScratchDirectory directory;
  WriteGrab("grab0.raw", reception.Grab);
  const ProgramRun run = Grabslant("grab0.raw 59659");
  ASSERT_EQ(run.Status, 0) << run.Err;
  std::printf("%s", run.Out.c_str());
  EXPECT_EQ(LastLine(run.Out), "sweep delay: " + std::to_string(c.SweepDelay));
  const grabslant::Slant slant = MeasureSlant(reception.Grab, 59659);
  EXPECT_NEAR(slant.ppm, c.Ppm, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Charts, SentOffTest,
                         ::testing::Values(SentCase{"card", "--ppm +100", 59665, 101.7},
                                           SentCase{"card", "--ppm -300", 59641, -298.3},
                                           SentCase{"edge", "--ppm +100 --snr 10", 59665, 101.7}));

TEST(ProgramTest, VersionHelpAndRefusals) {
  testing_support::ScratchDirectory directory;
  ProgramRun run = Grabslant("--version");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "grabslant 2.0\n");
  run = Grabslant("--help");
  EXPECT_EQ(run.Status, 0);
  EXPECT_TRUE(run.Out.starts_with("Usage: grabslant GRAB [SWEEP_DELAY]\n"));

  WriteGrab("short.raw", std::vector<std::uint8_t>(kGrabBytes - 1, 0));
  WriteGrab("flat.raw", std::vector<std::uint8_t>(kGrabBytes, 3));
  WriteGrab("bars.raw", LeaningGrab(0.1, 59659));
  for (const char* arguments : {"short.raw", "flat.raw", "missing.raw", "bars.raw 59000x",
                                "bars.raw 0", "", "bars.raw 59659 extra"}) {
    run = Grabslant(arguments);
    EXPECT_EQ(run.Status, 1) << arguments;
    EXPECT_EQ(run.Out, "") << arguments;
    EXPECT_TRUE(run.Err.starts_with("grabslant: ")) << run.Err;
    EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1) << run.Err;
  }
  // 0.1 px a row is 80 ppm: 59659 x 1.00008 = 59663.8.
  EXPECT_EQ(LastLine(Grabslant("bars.raw").Out), "sweep delay: 59664");
}

}  // namespace
