// The full chart through the built skyrx on the fast clock with the operator
// and the archive: a clean broadcast of the sample chart, drawn at the
// broadcast's own resolution and sent by faxgen at index 576 and at 288, comes
// back as NAME-full.png, every line, 8-bit grey, positive, within one of the
// 16 levels of the picture sent; the record tells its width, lines and slant.
// Pillow (python3-pil) reads it back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/RunCaptured.h"
#include "tests/support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::ScratchDirectory;

constexpr int kRows = 240;

std::vector<std::uint8_t> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The sample chart (640 pixels a row) drawn `width` pixels a row: its levels.
std::vector<int> SampleChart(int width) {
  const std::vector<std::uint8_t> pgm = Bytes(SKYRX_SOURCE_DIR "/samples/chart.pgm");
  // "P5\n640 480\n255\n": the header's three lines.
  std::size_t at = 0;
  for (int lines = 0; lines < 3; ++at)
    if (pgm[at] == '\n') ++lines;
  std::vector<int> levels(static_cast<std::size_t>(width) * kRows);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < width; ++x)
      levels[static_cast<std::size_t>(y) * width + x] =
          (2 * (255 - pgm[at + static_cast<std::size_t>(y) * 640 + x * 640 / width]) * 15 + 255) /
          510;
  return levels;
}

void WritePgm(const std::string& path, const std::vector<int>& levels, int width) {
  std::ofstream pgm(path, std::ios::binary);
  pgm << "P5\n" << width << " " << kRows << "\n15\n";
  for (int level : levels) pgm.put(static_cast<char>(15 - level));
}

int Shell(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

struct Case {
  const char* Name;
  int Index, Width, ToneHz;
};

class FullChartTest : public ::testing::TestWithParam<Case> {
 protected:
  ScratchDirectory scratch_;
};

TEST_P(FullChartTest, ACleanBroadcastIsFiledAtItsOwnResolutionWithinOneLevel) {
  const Case& c = GetParam();
  fs::copy_file(SKYRX_SOURCE_DIR "/skyrx.cfg", "skyrx.cfg");
  const std::vector<int> sent = SampleChart(c.Width);
  WritePgm("chart.pgm", sent, c.Width);
  // A sender a little fast, so that the slant must be taken out.
  ASSERT_EQ(Shell(std::string(SKYRX_BINARY_DIR "/faxgen -o input.wav --rate 44100 --repeat 1 "
                                               "--phasing 60 --stop-tone --ppm 120 --start-tone=") +
                  std::to_string(c.ToneHz) + " chart.pgm >/dev/null"),
            0);
  ProgramOptions options;
  options.Environment = {"SKYRX_AUDIO=input.wav",
                         "SKYRX_CLOCK=fast",
                         "SKYRX_DISPLAY=none",
                         "SKYRX_TIME=2026-12-22T12:00:00",
                         "TZ=UTC",
                         "SKYRX_ARCHIVE=charts",
                         "SKYRX_OPERATOR=on"};
  const ProgramRun run = testing_support::RunProgram(SKYRX_BINARY_DIR "/skyrx", {}, options);
  ASSERT_EQ(run.Status, 0) << run.Err;

  std::string name;
  for (const auto& entry : fs::directory_iterator("charts"))
    if (entry.path().extension() == ".json") name = entry.path().stem().string();
  ASSERT_FALSE(name.empty()) << run.Err;
  const Json record = Json::parse(Bytes("charts/" + name + ".json"), nullptr, false);
  ASSERT_TRUE(record.is_object());
  const Json& full = record["full"];
  ASSERT_TRUE(full.is_object()) << record.dump(2);
  EXPECT_EQ(full["file"], name + "-full.png");
  EXPECT_EQ(full["index"], c.Index);
  EXPECT_EQ(full["width"], c.Width);
  EXPECT_EQ(full["lines"], kRows);
  EXPECT_EQ(full["phased"], true);
  EXPECT_EQ(full["slant_measured"], true);
  EXPECT_NEAR(full["slant_ppm"].get<double>(), 120, 5);
  EXPECT_GE(full["began"].get<std::string>(), "2026-12-22T12:00:34Z");
  EXPECT_LE(full["began"].get<std::string>(), "2026-12-22T12:00:36Z");
  const std::vector<std::string> files = record["files"];
  EXPECT_NE(std::find(files.begin(), files.end(), name + "-full.png"), files.end());

  const ProgramRun decoded = testing_support::RunProgram(
      PYTHON3_PATH,
      {SKYRX_SOURCE_DIR "/tests/e2e/decode_png.py", "charts/" + name + "-full.png", "grey"});
  ASSERT_EQ(decoded.Status, 0) << decoded.Err;
  const Json facts = Json::parse(decoded.Out);
  EXPECT_EQ(facts["mode"], "L");
  ASSERT_EQ(facts["width"], c.Width);
  ASSERT_EQ(facts["height"], kRows);
  const std::vector<std::uint8_t> grey = Bytes("grey");
  // Positive: the receiver's level 0 (the low tone) is white under skyrx.cfg.
  long within = 0;
  for (std::size_t i = 0; i < sent.size(); ++i)
    within += std::abs((255 - grey[i] + 8) / 17 - sent[i]) <= 1;
  EXPECT_GE(static_cast<double>(within) / static_cast<double>(sent.size()), 0.99);
}

INSTANTIATE_TEST_SUITE_P(Indices, FullChartTest,
                         ::testing::Values(Case{"index576", 576, 1809, 300},
                                           Case{"index288", 288, 904, 675}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
