// Start-up of the built receiver as a user meets it: the messages of a bad
// start and their exit status, before any picture.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/RunCaptured.h"

namespace {

struct StartCase {
  const char* Name;
  const char* Environment;  // prefixed to the command line
  const char* Expected;     // the whole output, standard output and error together
  int Status;
};

void PrintTo(const StartCase& c, std::ostream* out) {
  *out << c.Name;
}

class StartUpTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartUpTest, EndsWithItsMessage) {
  testing_support::ScratchDirectory directory;
  std::filesystem::copy_file(std::filesystem::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", "skyrx.cfg");
  const std::string tone = "sox -q -n -r 11025 -c 1 tone.wav synth 2 sine 1900";
  ASSERT_EQ(std::system(tone.c_str()), 0);
  const std::string hum = "sox -q -n -r 400 -c 1 hum.wav synth 2 sine 50";
  ASSERT_EQ(std::system(hum.c_str()), 0);
  const StartCase& c = GetParam();
  const std::string command =
      std::string("SKYRX_AUDIO=tone.wav SKYRX_CLOCK=fast SKYRX_DISPLAY=none ") + c.Environment +
      " " SKYRX_BINARY_DIR "/skyrx 2>&1";
  const testing_support::Outcome outcome =
      testing_support::RunCaptured([&] { std::exit(WEXITSTATUS(std::system(command.c_str()))); });
  EXPECT_EQ(outcome.Output, c.Expected);
  EXPECT_EQ(outcome.Status, c.Status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpTest,
    ::testing::Values(
        StartCase{"HeapTooSmall", "SKYRX_MEMORY=50000",
                  "Runtime error 203 at heap allocation of 65025 bytes.\n", 203},
        StartCase{"HeapWithoutRoomForTheSecondBuffer", "SKYRX_MEMORY=80000",
                  "Runtime error 203 at heap allocation of 10000 bytes.\n", 203},
        StartCase{"BadMachineSetting", "SKYRX_CLOCK=slow",
                  "SKYRX_CLOCK: \"slow\" is neither real nor fast\n", 1},
        StartCase{"NoSuchRecording", "SKYRX_AUDIO=missing.wav",
                  "SKYRX_AUDIO: cannot read the recording \"missing.wav\": System error : No "
                  "such file or directory.\n",
                  1},
        StartCase{"RecordingAtARateTheCardCannotTake", "SKYRX_AUDIO=hum.wav",
                  "SKYRX_AUDIO: cannot read the recording \"hum.wav\": a sample rate of 400 Hz "
                  "(1000 to 384000 are taken)\n",
                  1}),
    [](const auto& info) { return std::string(info.param.Name); });

// A PC with no sound device, started in a folder without a configuration: the
// receiver's own start-up order holds, and the card's input is not looked for
// before the receiver has read its file.
TEST(StartUpOrderTest, TheConfigurationComesBeforeTheSoundDevice) {
  testing_support::ScratchDirectory directory;
  const std::string command =
      "PULSE_SERVER=unix:/nonexistent SDL_AUDIODRIVER=dummy SKYRX_AUDIO=device:Line-In "
      "SKYRX_DISPLAY=none " SKYRX_BINARY_DIR "/skyrx 2>/dev/null";
  const testing_support::Outcome outcome =
      testing_support::RunCaptured([&] { std::exit(WEXITSTATUS(std::system(command.c_str()))); });
  EXPECT_EQ(outcome.Output,
            "Missing configuration file.  Please consult the program\ndocumentation.\n");
  EXPECT_EQ(outcome.Status, 1);
}

}  // namespace
