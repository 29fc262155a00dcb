// Start-up of the built receiver as a user meets it: the messages of a bad
// start and their exit status, before any picture.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/CardReception.h"
#include "tests/support/RunCaptured.h"
#include "tools/faxgen/testcard.h"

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

namespace {

// The README's first chart as a new user makes it: the broadcast its lines
// give (faxgen in the stations' polarity), received in a folder with the
// broadcast configuration, comes back as the card was sent, not as its
// negative.
TEST(FirstChartTest, TheReadmesTestBroadcastComesBackPositive) {
  namespace fs = std::filesystem;
  std::ifstream readme(std::string(SKYRX_SOURCE_DIR) + "/README.md");
  const std::string text{std::istreambuf_iterator<char>(readme), {}};
  const std::size_t from = text.find("`build/faxgen ");
  ASSERT_NE(from, std::string::npos) << "the README's test broadcast";
  std::string command = text.substr(from + 1, text.find('`', from + 1) - from - 1);
  ASSERT_NE(command.find("-o test.wav"), std::string::npos) << command;
  for (char& c : command)
    if (c == '\n') c = ' ';
  command.replace(0, std::string("build/faxgen").size(), SKYRX_BINARY_DIR "/faxgen");

  testing_support::ScratchDirectory directory;
  fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx-broadcast.cfg", "skyrx.cfg");
  ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
  ASSERT_EQ(std::system("SKYRX_AUDIO=test.wav SKYRX_CLOCK=fast SKYRX_DISPLAY=none "
                        "SKYRX_KEYS='end:G end+1:Esc' " SKYRX_BINARY_DIR "/skyrx >/dev/null 2>&1"),
            0);
  std::ifstream grab_file("grab0.raw", std::ios::binary);
  const std::vector<std::uint8_t> grab{std::istreambuf_iterator<char>(grab_file), {}};
  ASSERT_EQ(grab.size(), std::size_t{640} * 480);

  // With the broadcast configuration level 0 (the low tone) shows black: the
  // card's white (its level 0) must come back as level 15.
  const faxgen::LevelPicture card = faxgen::MakeTestCard();
  faxgen::LevelPicture positive = card;
  for (int y = 0; y < card.height; ++y)
    for (int x = 0; x < card.width; ++x) positive.Set(x, y, 15 - card.At(x, y));
  const double as_sent = testing_support::PlaceOnCard(grab, positive).Exact;
  const double negative = testing_support::PlaceOnCard(grab, card).Exact;
  std::printf("the card's levels shown as sent: %.3f, as their negative: %.3f\n", as_sent,
              negative);
  // Received as it was sent the card matches as well as the default broadcast
  // does with the receiver's own configuration (two pixels in three, the
  // picture not phased); its negative matches only where the card has both of
  // a pair of levels side by side.
  EXPECT_GE(as_sent, 0.6);
  EXPECT_LT(negative, as_sent / 2);
}

}  // namespace
