// The built receiver on recordings made by sox, in fast mode with no window:
// the picture it grabs at the end of the recording.
#include <gtest/gtest.h>

#include <sys/wait.h>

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

constexpr int Width = 640;

class ReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / "skyrx.cfg", "skyrx.cfg");  // bounds 1500..2300
  }
  void Sox(const std::string& arguments) {
    ASSERT_EQ(std::system(("sox -q " + arguments).c_str()), 0) << arguments;
  }
  // Receives the recording, grabs at its end and exits; returns the grab.
  std::vector<std::uint8_t> ReceiveAndGrab(const std::string& recording) {
    const std::string command =
        "SKYRX_AUDIO=" + recording +
        " SKYRX_CLOCK=fast SKYRX_DISPLAY=none SKYRX_TIME=2026-12-22T12:00:00 "
        "SKYRX_KEYS='end:G end+1:Esc' " SKYRX_BINARY_DIR "/skyrx >out.txt";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream grab("grab0.raw", std::ios::binary);
    return {std::istreambuf_iterator<char>(grab), {}};
  }
  // The share of a row's 621 received pixels that show `level`.
  static double Share(const std::vector<std::uint8_t>& grab, int row, int level) {
    int count = 0;
    for (int x = 0; x < 621; ++x) count += grab[static_cast<std::size_t>(row) * Width + x] == level;
    return count / 621.0;
  }
  testing_support::ScratchDirectory scratch_;
};

TEST_F(ReceiverTest, ASteady1900HzTonePaintsLevelEight) {
  // Level = (1900 - 1500) / (2300 - 1500) x 16 = 8.
  Sox("-n -r 11025 -c 1 tone.wav synth 30 sine 1900");
  const std::vector<std::uint8_t> grab = ReceiveAndGrab("tone.wav");
  ASSERT_EQ(grab.size(), 307200u);
  // Lines start every 0.5 s from the first tick on; the key typed at the end is
  // seen after the line then in flight: 60 lines, rows 1..30.
  for (int row = 1; row <= 30; ++row) EXPECT_GT(Share(grab, row, 8), 0.99) << row;
  EXPECT_EQ(Share(grab, 31, 8), 0.0);
  EXPECT_EQ(Share(grab, 0, 8), 0.0);
}

TEST_F(ReceiverTest, ThePictureWrapsFromRow479ToRow1) {
  // 1900 Hz (level 8) for the first 480 lines (rows 1..240), then 2300 Hz (level
  // 15) on to line 970: lines 481..958 paint rows 241..479, lines 959..970 paint
  // rows 1..6 over the old picture.
  Sox("-n -r 11025 -c 1 first.wav synth 240 sine 1900");
  Sox("-n -r 11025 -c 1 second.wav synth 245.2 sine 2300");
  Sox("first.wav second.wav tone.wav");
  const std::vector<std::uint8_t> grab = ReceiveAndGrab("tone.wav");
  ASSERT_EQ(grab.size(), 307200u);
  for (int row : {1, 5, 300, 479}) EXPECT_GT(Share(grab, row, 15), 0.99) << row;
  for (int row : {8, 100, 239}) EXPECT_GT(Share(grab, row, 8), 0.99) << row;
}

TEST_F(ReceiverTest, TheFastClockGivesTheSamePictureOnEveryRun) {
  Sox("-n -r 44100 -c 2 sweep.wav synth 20 sine 1400-2400 sine 300 vol 0.7");
  const std::vector<std::uint8_t> first = ReceiveAndGrab("sweep.wav");
  fs::rename("grab0.raw", "first.raw");
  const std::vector<std::uint8_t> second = ReceiveAndGrab("sweep.wav");
  ASSERT_EQ(first.size(), 307200u);
  EXPECT_TRUE(first == second);
}

struct CardCase {
  const char* Card;  // SKYRX_CARD: where the card really is
  const char* Message;
};

// The shipped configuration says A220 I5 D1; a card set up otherwise ends the
// receiver with a message of its own after the time limit, on a text screen.
TEST_F(ReceiverTest, ACardThatIsSetUpOtherwiseEndsTheReceiverWithAMessage) {
  Sox("-n -r 11025 -c 1 tone.wav synth 10 sine 1900");
  for (const CardCase& c : {CardCase{"A240 I5 D1", "Sound card not found at base port $220"},
                            CardCase{"A220 I7 D1", "No interrupt from the sound card on IRQ 5"},
                            CardCase{"A220 I5 D3", "No interrupt from the sound card on IRQ 5"}}) {
    SCOPED_TRACE(c.Card);
    const std::string command = std::string(
                                    "SKYRX_AUDIO=tone.wav SKYRX_CLOCK=fast SKYRX_DISPLAY=none "
                                    "SKYRX_CARD='") +
                                c.Card + "' " SKYRX_BINARY_DIR "/skyrx >out.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream out("out.txt");
    const std::string output{std::istreambuf_iterator<char>(out), {}};
    EXPECT_EQ(output, std::string(c.Message) + "\n");
  }
}

}  // namespace
