// The receiver run as a user runs it, with no window, on the fast clock: a
// recording of a steady sweep made by sox, keys typed through SKYRX_KEYS, and
// the grab files and closing lines it leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/RunCaptured.h"

namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::string>;

struct RunResult {
  std::string Output;
  int Status = -1;
};

const fs::path& Recording() {
  // Thirty seconds rising through the whole grey scale: sixty lines, thirty rows.
  static const fs::path path = [] {
    const fs::path made =
        fs::temp_directory_path() / ("skyrx-display-e2e-" + std::to_string(getpid()) + ".wav");
    const std::string command =
        "sox -q -n -r 11025 -b 16 -c 1 '" + made.string() + "' synth 30 sine 1500-2300 vol 0.5";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "sox could not make the recording";
    return made;
  }();
  return path;
}

// Removes the recording when every test has run.
class RecordingCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ignored;
    fs::remove(Recording(), ignored);
  }
};
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new RecordingCleanup);

class ReceiverRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream shipped(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", std::ios::binary);
    config_ = {std::istreambuf_iterator<char>(shipped), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(config_.empty());
  }

  // Runs skyrx in the scratch directory with the machine settings given on top
  // of the usual ones for a run without a window.
  RunResult RunReceiver(const std::string& keys, Environment extra = {}) {
    std::ofstream(fs::path(directory_.Path()) / "skyrx.cfg", std::ios::binary) << config_;
    Environment environment = {{"SKYRX_DISPLAY", "none"},
                               {"SKYRX_CLOCK", "fast"},
                               {"SKYRX_AUDIO", Recording().string()},
                               {"SKYRX_TIME", "1994-03-05T09:07:00"},
                               {"SKYRX_KEYS", keys}};
    for (auto& [name, value] : extra) environment[name] = value;
    return Start(environment);
  }

  void SetSweepDelay(const std::string& value) {
    config_ = value + config_.substr(config_.find_first_of(" \t"));
  }

  std::vector<std::uint8_t> Grab(const std::string& name) {
    std::ifstream in(fs::path(directory_.Path()) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool Exists(const std::string& name) { return fs::exists(fs::path(directory_.Path()) / name); }

  testing_support::ScratchDirectory directory_;
  std::string config_;

 private:
  RunResult Start(const Environment& environment) {
    const testing_support::Outcome outcome = testing_support::RunCaptured([&] {
      for (const auto& [name, value] : environment) {
        if (value.empty())
          unsetenv(name.c_str());
        else
          setenv(name.c_str(), value.c_str(), 1);
      }
      execl(SKYRX_PROGRAM, SKYRX_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    });
    return {outcome.Output, outcome.Status};
  }
};

std::string ExitLines(int sweep_delay) {
  return "Thanks for using Nimbrel!\n\n==> Exit value for \"Sweep Delay\" = " +
         std::to_string(sweep_delay) +
         "\n\nIf necessary, update your configuration file.\n\n"
         "                                  ------\n";
}

TEST_F(ReceiverRunTest, GrabAtTheEndHoldsPictureGridHintAndStatusBar) {
  const RunResult run = RunReceiver("end:G end+1:Esc");
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_NE(run.Output.find(ExitLines(59659)), std::string::npos) << run.Output;

  const std::vector<std::uint8_t> grab = Grab("grab0.raw");
  ASSERT_EQ(grab.size(), 307200u);
  for (std::uint8_t level : grab) ASSERT_LE(level, 15);
  auto at = [&](int x, int y) { return grab[y * 640 + x]; };
  // The status bar in colour 15 with its text in colour 0.
  int text = 0;
  for (int y = 468; y <= 478; ++y)
    for (int x = 56; x <= 262; ++x) {
      ASSERT_TRUE(at(x, y) == 15 || at(x, y) == 0) << x << "," << y;
      text += at(x, y) == 0;
    }
  EXPECT_GT(text, 100);
  // Below the thirty painted rows: the grid dots on white, and the hint line.
  EXPECT_EQ(at(20, 59), 15);
  EXPECT_EQ(at(620, 459), 15);
  EXPECT_EQ(at(21, 59), 0);
  int hint = 0;
  for (int y = 465; y <= 472; ++y)
    for (int x = 270; x <= 389; ++x) hint += at(x, y) == 15;
  EXPECT_GT(hint, 100);
  // The sweep paints the top rows from light to dark.
  EXPECT_LT(at(300, 3), at(300, 25));
  EXPECT_EQ(at(300, 0), 0) << "row 0 is never painted";
}

TEST_F(ReceiverRunTest, NumberingGoesOnFromTheFilesPresent) {
  directory_.Write("GRAB3.RAW", "x");
  directory_.Write("GRAB10.RAW", "x");
  fs::create_directory(fs::path(directory_.Path()) / "GRAB20.RAW");
  const RunResult run = RunReceiver("5:G 6:g end:Esc");
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_EQ(Grab("grab11.raw").size(), 307200u);
  EXPECT_EQ(Grab("grab12.raw").size(), 307200u);
  EXPECT_FALSE(Exists("grab21.raw"));
}

struct KeyRun {
  const char* Name;
  const char* SweepDelay;  // in the configuration; nullptr: as shipped (59659)
  const char* Keys;
  int ExitSweepDelay;  // shown by the closing lines
  bool Grabbed;        // grab0.raw was written
};

void PrintTo(const KeyRun& run, std::ostream* os) {
  *os << run.Name;
}

class KeyRunTest : public ReceiverRunTest, public ::testing::WithParamInterface<KeyRun> {};

TEST_P(KeyRunTest, EndsWithTheSweepDelayAndTheGrabsItWasAskedFor) {
  const KeyRun& c = GetParam();
  if (c.SweepDelay) SetSweepDelay(c.SweepDelay);
  const RunResult run = RunReceiver(c.Keys);
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_NE(run.Output.find(ExitLines(c.ExitSweepDelay)), std::string::npos) << run.Output;
  EXPECT_EQ(Grab("grab0.raw").size(), c.Grabbed ? 307200u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyRunTest,
    ::testing::Values(
        KeyRun{"EveryPlusAndMinusCounts", nullptr, "2:+ 3:+ 4:+ 5:- 6:Backspace end:Esc", 59661,
               false},
        KeyRun{"MinusStopsAtTheLowerLimit", "59000", "2:- 3:- 4:+ end:Esc", 59001, false},
        // G and C vanish behind H; the key that closes the popup is swallowed.
        KeyRun{"OnlyTheLastOfKeysTypedTogetherCounts", nullptr, "3:G 3:C 3:H 5:g end:Esc", 59659,
               false},
        // The receiver goes on after the popup and grabs at 7 s.
        KeyRun{"EscInTheHelpPopupOnlyClosesIt", nullptr, "3:H 5:Esc 7:G end:Esc", 59659, true},
        // Home is 71, the code of G.
        KeyRun{"ACursorKeyActsByItsScanCode", nullptr, "4:Home end:Esc", 59659, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ReceiverRunTest, AWindowThatCannotOpenIsAGraphicsError) {
  const RunResult run = RunReceiver("end:Esc", {{"SKYRX_DISPLAY", "window"},
                                                {"DISPLAY", ""},
                                                {"WAYLAND_DISPLAY", ""},
                                                {"SDL_VIDEODRIVER", "x11"},
                                                {"SDL_AUDIODRIVER", "dummy"}});
  EXPECT_EQ(run.Output, "Graphics Error= -2.  Program terminated\n");
  EXPECT_EQ(run.Status, 1);
}

}  // namespace
