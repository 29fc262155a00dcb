// Grab files: the number found at start-up, the file written, and names that
// are taken in the meantime.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "display/Display.h"
#include "platform/graphics/Graphics.h"
#include "tests/display/DisplayTestSupport.h"
#include "tests/support/RunCaptured.h"

namespace {

using display_testing::DisplayTest;
using display_testing::StartingState;
using testing_support::ScratchDirectory;

// A file that cannot be opened yields an empty vector, so the size checks also catch a missing
// file.
std::vector<std::uint8_t> ReadWhole(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reading stops at the first character that is not a digit, so GRAB12AB gives 12. Names without
// digits, or shorter than the prefix, give 0, and case does not matter.
TEST(GrabNumbers, AreReadFromTheDigitsAfterGrab) {
  const std::pair<const char*, int> cases[] = {
      {"GRAB0.RAW", 0},       {"GRAB7.RAW", 7},     {"GRAB0007.RAW", 7}, {"GRAB10.RAW", 10},
      {"GRAB9999.RAW", 9999}, {"GRAB12AB.RAW", 12}, {"GRAB.RAW", 0},     {"GRABXY.RAW", 0},
      {"grab42.raw", 42},     {"GRAB", 0},          {"GR", 0},
  };
  for (const auto& [name, number] : cases) EXPECT_EQ(ParseGrabNumber(name), number) << name;
}

TEST(GrabNumbers, NameTheFileInLowerCaseWithoutLeadingZeros) {
  EXPECT_EQ(GrabName(0), "grab0.raw");
  EXPECT_EQ(GrabName(7), "grab7.raw");
  EXPECT_EQ(GrabName(1234), "grab1234.raw");
}

// What a case puts under a name. The search counts every kind except directories.
enum class Kind { kFile, kReadOnly, kDirectory, kFifo };

struct SearchCase {
  std::vector<std::pair<std::string, Kind>> Present;
  const char* Next;
  int Number;
};

// Numbers are compared as numbers, so 10 beats 9. GRAB.RAW counts as number 0 and leads to 1,
// while a directory without matches starts at 0. GRAB12345.RAW has nine characters before the dot,
// one more than a DOS name allows, and is passed over like the wrong extension and the wrong
// prefix.
TEST_F(DisplayTest, StartUpSearchTakesOneMoreThanTheHighestNumber) {
  const SearchCase cases[] = {
      {{}, "grab0.raw", 0},
      {{{"GRAB3.RAW", Kind::kFile}, {"GRAB10.RAW", Kind::kFile}}, "grab11.raw", 11},
      {{{"GRAB9.RAW", Kind::kFile}, {"GRAB10.RAW", Kind::kFile}}, "grab11.raw", 11},
      {{{"GRAB0007.RAW", Kind::kFile}}, "grab8.raw", 8},
      {{{"GRAB.RAW", Kind::kFile}}, "grab1.raw", 1},
      {{{"GRABXY.RAW", Kind::kFile}}, "grab1.raw", 1},
      {{{"GRAB0.RAW", Kind::kFile}}, "grab1.raw", 1},
      {{{"GRAB12AB.RAW", Kind::kFile}}, "grab13.raw", 13},
      {{{"grab4.raw", Kind::kFile}, {"Grab2.Raw", Kind::kFile}}, "grab5.raw", 5},
      {{{"GRAB5.RAW", Kind::kReadOnly}}, "grab6.raw", 6},
      {{{"GRAB7.RAW", Kind::kFifo}}, "grab8.raw", 8},
      {{{"GRAB20.RAW", Kind::kDirectory}, {"GRAB2.RAW", Kind::kFile}}, "grab3.raw", 3},
      {{{"GRAB20.RAW", Kind::kDirectory}}, "grab0.raw", 0},
      {{{"GRAB12345.RAW", Kind::kFile}, {"GRAB1.RAWX", Kind::kFile}, {"XGRAB9.RAW", Kind::kFile}},
       "grab0.raw",
       0},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.Next);
    // A new directory for each case keeps the files of one case from raising the number of the
    // next. The relative names below resolve inside it.
    ScratchDirectory directory;
    for (const auto& [name, kind] : c.Present) {
      switch (kind) {
        case Kind::kDirectory:
          std::filesystem::create_directory(name);
          break;
        case Kind::kFifo:
          // Opening a FIFO for reading blocks until a writer comes, so a search that opened its
          // matches would hang here.
          ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
          break;
        case Kind::kReadOnly:
          directory.Write(name, "x");
          std::filesystem::permissions(name, std::filesystem::perms::owner_read);
          break;
        case Kind::kFile:
          directory.Write(name, "x");
          break;
      }
    }
    ReceiveState state = StartingState();
    // No case expects -5, so a search that leaves the number alone fails even where 0 is the
    // answer.
    state.GrabNumber = -5;
    FindNextGrabName(state);
    EXPECT_EQ(state.GrabFileName, c.Next);
    EXPECT_EQ(state.GrabNumber, c.Number);
  }
}

TEST_F(DisplayTest, GrabFileHoldsTheScreenWithItsStatusBar) {
  ScratchDirectory directory;
  OpenScreen();
  PaintPattern();
  DrawGridAndHint();
  ReceiveState state = StartingState();
  FindNextGrabName(state);
  WriteGrabFile(state);
  EXPECT_EQ(state.GrabFileName, "grab0.raw");

  const std::vector<std::uint8_t> grab = ReadWhole("grab0.raw");
  // One byte per pixel, 640 * 480, with the pixel at x, y stored at y * 640 + x.
  ASSERT_EQ(grab.size(), 307200u);
  EXPECT_EQ(grab, ScreenPixels());
  for (std::uint8_t level : grab) ASSERT_LE(level, 15);
  int text = 0;
  // The pattern had filled this area with all sixteen colours, so finding only 15 and 0 shows that
  // the bar was drawn over it before the pixels were saved.
  for (int y = 468; y <= 478; ++y)
    for (int x = 56; x <= 262; ++x) {
      const std::uint8_t level = grab[y * 640 + x];
      ASSERT_TRUE(level == 15 || level == 0) << x << "," << y;
      text += level == 0;
    }
  EXPECT_GT(text, 100) << "the date and time in colour 0";
  // The pattern alone gives (140 + 57 + 4) % 16 = 9 at this point, so 15 can only come from the
  // grid.
  EXPECT_EQ(grab[19 * 640 + 20], 15) << "a grid dot";
  EXPECT_EQ(grab[0], 0);
}

// Writing steps past names taken since the search, here from 2 to 4, and updates both the name and
// the number in the state.
TEST_F(DisplayTest, AFileThatAppearedUnderTheNextNameIsLeftAlone) {
  ScratchDirectory directory;
  OpenScreen();
  ReceiveState state = StartingState();
  directory.Write("GRAB1.RAW", "x");
  FindNextGrabName(state);
  ASSERT_EQ(state.GrabFileName, "grab2.raw");
  // Someone else's files turn up after the search, and a directory too.
  directory.Write("grab2.raw", "someone else's");
  // The start-up search ignores directories, but one still occupies its name when the file is to
  // be created.
  std::filesystem::create_directory("grab3.raw");
  WriteGrabFile(state);
  EXPECT_EQ(state.GrabFileName, "grab4.raw");
  EXPECT_EQ(state.GrabNumber, 4);
  EXPECT_EQ(ReadWhole("grab4.raw").size(), 307200u);
  const std::vector<std::uint8_t> other = ReadWhole("grab2.raw");
  EXPECT_EQ(std::string(other.begin(), other.end()), "someone else's");
}

TEST_F(DisplayTest, AGrabThatCannotBeCreatedEndsTheProgramWithTheDosCode) {
  ScratchDirectory directory;
  OpenScreen();
  // The failed create ends the program, so it runs under RunCaptured, which hands back the output
  // and exit status for the checks below.
  const testing_support::Outcome outcome = testing_support::RunCaptured([&] {
    // No handle left to open: DOS says too many open files.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Descriptors 0 to 2 remain allowed and the next open fails. Only the soft limit changes; the
    // hard limit read above must stay at or above it, or setrlimit refuses the call.
    limit.rlim_cur = 3;
    setrlimit(RLIMIT_NOFILE, &limit);
    // No search runs here, so the name in the message is the one StartingState sets.
    ReceiveState state = StartingState();
    WriteGrabFile(state);
  });
  EXPECT_EQ(outcome.Output, "Runtime error 4 at create grab0.raw.\n");
  EXPECT_EQ(outcome.Status, 4);
  EXPECT_FALSE(std::filesystem::exists("grab0.raw"));
}

}  // namespace
