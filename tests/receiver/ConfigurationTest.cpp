// The configuration reader: the value syntax, files the receiver accepts and
// what they leave in the settings, and every message with its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/GreyPalette.h"
#include "common/ConfigText.h"
#include "receiver/Configuration.h"
#include "tests/support/RunCaptured.h"

using testing_support::Outcome;
using testing_support::RunCaptured;
using testing_support::ScratchDirectory;

namespace {

// In rows where WellFormed is false the 0 in Value is only filler, because the loop compares the
// number only for texts that must be accepted.
struct ValueCase {
  const char* Text;
  bool WellFormed;
  std::int32_t Value;
};

// The whole text has to be a number, so a trailing comma or letter refuses it. A $ marks
// hexadecimal and may follow one sign. Hexadecimal digits may fill all 32 bits, so $FFFFFFFF is
// -1, while $100000000 needs a 33rd bit and fails. Decimal is held to the signed range, so
// 2147483648, one above INT32_MAX, fails too.
TEST(WholeNumberTest, ReadsTheFileSyntax) {
  const ValueCase Cases[] = {
      {"31", true, 31},
      {"$1f", true, 31},
      {"$1F", true, 31},
      {"+31", true, 31},
      {"-1", true, -1},
      {"65536", true, 65536},
      {"-2147483648", true, INT32_MIN},
      {"2147483647", true, INT32_MAX},
      {"$FFFFFFFF", true, -1},
      {"-$1", true, -1},
      {"+$10", true, 16},
      {"31,", false, 0},
      {"31abc", false, 0},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"$", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"1e3", false, 0},
      {"$1G", false, 0},
      {"--1", false, 0},
      {"0x10", false, 0},
  };
  for (const ValueCase& Case : Cases) {
    // Starts at a number that no row expects, so an accepted text whose value was never stored
    // still fails the comparison.
    std::int32_t Value = 12345;
    EXPECT_EQ(ParseWholeNumber(Case.Text, Value), Case.WellFormed) << Case.Text;
    if (Case.WellFormed) {
      EXPECT_EQ(Value, Case.Value) << Case.Text;
    }
  }
}

TEST(ReadValueTest, TakesAtMostThirtyTwoCharactersAndLeavesTheRest) {
  ConfigText Text;
  // The 32 zeros fill the longest value allowed, so the first read gives 0 and stops at index 32,
  // on the 7. Without the skip that follows, the next read would start at that 7 instead of the 5.
  Text.Contents = std::string(32, '0') + "7 comment\r\n5\r\n";
  std::int32_t Value = -1;
  ASSERT_TRUE(ReadValue(Text, Value));
  EXPECT_EQ(Value, 0);
  EXPECT_EQ(Text.Contents[Text.Position], '7');  // the 33rd character stays for what comes next
  SkipRestOfLine(Text);
  ASSERT_TRUE(ReadValue(Text, Value));
  EXPECT_EQ(Value, 5);
}

TEST(ReadValueTest, SkipsControlCharactersAndReadsZeroAtTheEnd) {
  ConfigText Text;
  Text.Contents = "\t\x01 \r\n\r\n  42";
  std::int32_t Value = 0;
  ASSERT_TRUE(ReadValue(Text, Value));
  EXPECT_EQ(Value, 42);
  // Running out of text is not an error: the read succeeds with 0. Files that stop early therefore
  // load, with zeros for whatever they lack.
  ASSERT_TRUE(ReadValue(Text, Value));
  EXPECT_EQ(Value, 0);
}

// Lines of a file, joined with the DOS line end.
std::string DosFile(const std::vector<std::string>& Lines, const char* End = "\r\n") {
  std::string Text;
  // The last line gets its end as well, so text appended to the result starts on a line of its
  // own.
  for (const std::string& Line : Lines) Text += Line + End;
  return Text;
}

// Gives the sixteen colour entries as number, red, green, blue and a comment, for example "1 59 59
// 59  colour". The shades have to match the red values GreyPalette holds before a read, since
// ReadsTheShippedLayout compares the two.
std::vector<std::string> DefaultColourLines() {
  const int Shade[16] = {63, 59, 55, 50, 46, 42, 38, 34, 29, 25, 21, 17, 13, 8, 5, 0};
  std::vector<std::string> Lines;
  for (int Index = 0; Index < 16; ++Index) {
    const std::string S = std::to_string(Shade[Index]);
    Lines.push_back(std::to_string(Index) + " " + S + " " + S + " " + S + "  colour");
  }
  return Lines;
}

// The position of a line decides its meaning, and the tests replace lines by index: 0 is the sweep
// delay, 1 and 2 the frequency bounds, 3 the base port, 4 the IRQ, 5 the DMA channel, and 6 + n
// the entry for colour n.
std::vector<std::string> GoodFile() {
  std::vector<std::string> Lines = {"59659 sweep", "1500 low", "2300 high",
                                    "$220 base",   "5 irq",    "1 dma"};
  for (const std::string& Line : DefaultColourLines()) Lines.push_back(Line);
  return Lines;
}

// The reader stores into the globals Config and GreyPalette. The palette is saved and put back
// around each test, because entries that a file does not name keep their old colours. Config is
// not put back, so a test should check only settings that its own Read has just stored.
class ConfigurationFileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::copy(GreyPalette, GreyPalette + 16, Defaults); }
  void TearDown() override { std::copy(Defaults, Defaults + 16, GreyPalette); }

  // Reads in the test's own process, so that the globals can be checked afterwards. A refused file
  // ends the process with status 1, so contents that are meant to fail belong in Run.
  void Read(const std::string& Contents) {
    Directory.Write("skyrx.cfg", Contents);
    char Program[] = "skyrx";
    char* Arguments[] = {Program, nullptr};
    ReadConfiguration(1, Arguments);
  }

  // Reads in a captured child, so a message and exit can be observed; settings changed there do
  // not reach the test. Empty Contents writes no file, which leaves the directory as the test
  // prepared it.
  Outcome Run(const std::string& Contents, std::vector<std::string> Parameters = {}) {
    if (!Contents.empty()) Directory.Write("skyrx.cfg", Contents);
    return RunCaptured([&] {
      std::vector<char*> Arguments;
      std::string Program = "skyrx";
      Arguments.push_back(Program.data());
      for (std::string& Parameter : Parameters) Arguments.push_back(Parameter.data());
      Arguments.push_back(nullptr);
      // The closing null pointer is not part of the argument count, hence the - 1.
      ReadConfiguration(static_cast<int>(Arguments.size() - 1), Arguments.data());
    });
  }

  ScratchDirectory Directory;
  PaletteEntry Defaults[16];
};

TEST_F(ConfigurationFileTest, ReadsTheShippedLayout) {
  Read(DosFile(GoodFile()));
  EXPECT_EQ(Config.SweepDelay, 59659);
  EXPECT_EQ(Config.LowFrequency, 1500);
  EXPECT_EQ(Config.HighFrequency, 2300);
  EXPECT_EQ(Config.CardBasePort, 0x220);
  EXPECT_EQ(Config.CardIrq, 5);
  EXPECT_EQ(Config.DmaChannel, 1);
  EXPECT_EQ(HalfCyclesPerPixel, 2);
  for (int Index = 0; Index < 16; ++Index) {
    EXPECT_EQ(GreyPalette[Index].Red, Defaults[Index].Red);
    // A colour entry has no field for the DAC register, so reading one must leave it alone.
    EXPECT_EQ(GreyPalette[Index].DacRegister, Defaults[Index].DacRegister);
  }
}

TEST_F(ConfigurationFileTest, StoresTheLowBitsOfEachValue) {
  struct Case {
    const char* First;
    const char* Dma;
    std::uint16_t Sweep;
    std::uint8_t Channel;
  };
  // The sweep delay keeps 16 bits and the DMA channel 8: -1 becomes 65535, 65536 becomes 0, 256
  // becomes 0, and -255, which ends in the byte 01h, becomes 1.
  const Case Cases[] = {
      {"-1", "256", 65535, 0}, {"65536", "1", 0, 1}, {"$1f", "3", 31, 3}, {"+31", "-255", 31, 1}};
  for (const Case& C : Cases) {
    std::vector<std::string> Lines = GoodFile();
    Lines[0] = std::string(C.First) + " sweep";
    Lines[5] = std::string(C.Dma) + " dma";
    Read(DosFile(Lines));
    EXPECT_EQ(Config.SweepDelay, C.Sweep) << C.First;
    EXPECT_EQ(Config.DmaChannel, C.Channel) << C.Dma;
  }
}

TEST_F(ConfigurationFileTest, OrdersTheBoundsAndSkipsBlankLines) {
  std::vector<std::string> Lines = GoodFile();
  Lines[1] = "2300 the larger first";
  Lines[2] = "1500";
  // Both insertions land between the two bounds. They come after the replacements above because
  // they shift the later indexes.
  Lines.insert(Lines.begin() + 2, "   \t");
  Lines.insert(Lines.begin() + 2, "");
  Read(DosFile(Lines));
  EXPECT_EQ(Config.LowFrequency, 1500);
  EXPECT_EQ(Config.HighFrequency, 2300);
  EXPECT_EQ(Config.CardBasePort, 0x220);
}

TEST_F(ConfigurationFileTest, ReadsValuesAndCommentsAcrossChunksOfTheFile) {
  std::vector<std::string> Lines = GoodFile();
  // The five digits take offsets 509 to 513, on both sides of offset 512, and the long comment
  // runs on over several further multiples of 512.
  Lines[0] = std::string(509, ' ') + "59659 " + std::string(3000, 'x');  // straddles a chunk
  Lines.push_back(std::string(100000, '#'));                             // never read
  Read(DosFile(Lines));
  EXPECT_EQ(Config.SweepDelay, 59659);
  EXPECT_EQ(Config.LowFrequency, 1500);
  EXPECT_EQ(GreyPalette[15].Red, 0);
}

TEST_F(ConfigurationFileTest, AcceptsLineFeedAloneAsALineEnd) {
  Read(DosFile(GoodFile(), "\n"));
  EXPECT_EQ(Config.HighFrequency, 2300);
  EXPECT_EQ(Config.DmaChannel, 1);
  EXPECT_EQ(GreyPalette[15].Red, 0);
}

// With the text used up, each missing entry reads as 0 0 0 0, which names colour 0 and makes it
// black. The other fifteen are never named and keep their shades.
TEST_F(ConfigurationFileTest, SettingsAloneMakeColourZeroBlack) {
  std::vector<std::string> Lines = GoodFile();
  Lines.resize(6);
  Read(DosFile(Lines));
  EXPECT_EQ(GreyPalette[0].Red, 0);
  EXPECT_EQ(GreyPalette[0].Blue, 0);
  for (int Index = 1; Index < 16; ++Index)
    EXPECT_EQ(GreyPalette[Index].Green, Defaults[Index].Green);
}

TEST_F(ConfigurationFileTest, CtrlZEndsTheContents) {
  // The Ctrl-Z has a literal of its own because in "\x1a5" the 5 would be taken as another digit
  // of the escape. The 5 and 1 after it must not arrive as IRQ and DMA channel.
  std::string Text = DosFile({"59659", "1500", "2300", "$220"}) + "\x1a" + "5\r\n1\r\n";
  Read(Text);
  EXPECT_EQ(Config.CardBasePort, 0x220);
  EXPECT_EQ(Config.CardIrq, 0);
  EXPECT_EQ(Config.DmaChannel, 0);
  EXPECT_EQ(GreyPalette[0].Red, 0);
}

TEST_F(ConfigurationFileTest, AShortColourLineTakesBlueFromTheNextLine) {
  std::vector<std::string> Lines = GoodFile();
  Lines[6] = "0 10 20";                // blue comes from the "1" of the next line
  Lines[7] = "1 59 59 59 is comment";  // and the rest of that line is skipped
  // Without this line the sixteenth entry would find no text, read as 0 0 0 0 and overwrite the
  // 10, 20, 1 expected for colour 0.
  Lines.push_back("15 0 0 0");         // the entries shift by one line; this one is the sixteenth
  Read(DosFile(Lines));
  EXPECT_EQ(GreyPalette[0].Red, 10);
  EXPECT_EQ(GreyPalette[0].Green, 20);
  EXPECT_EQ(GreyPalette[0].Blue, 1);
  EXPECT_EQ(GreyPalette[1].Red, Defaults[1].Red);
}

TEST_F(ConfigurationFileTest, ALaterEntryForTheSameColourWins) {
  std::vector<std::string> Lines = GoodFile();
  // These two replace the entries for colours 14 and 15, so colour 6 is named three times in all,
  // counting its usual line.
  Lines[6 + 14] = "6 1 2 3";
  Lines[6 + 15] = "6 63 0 0";
  Read(DosFile(Lines));
  EXPECT_EQ(GreyPalette[6].Red, 63);
  EXPECT_EQ(GreyPalette[6].Green, 0);
  EXPECT_EQ(GreyPalette[6].DacRegister, 20);
  EXPECT_EQ(GreyPalette[15].Red, Defaults[15].Red);  // no entry named colour 15
}

// The messages are compared whole with the captured output, so their spacing counts, such as the
// blank before the colon in BadComponent.
const char* const Usage =
    "Usage: skyrx [file.ext]\nwhere file.ext is the name of the configuration file\n";
const char* const Missing =
    "Missing configuration file.  Please consult the program\ndocumentation.\n";
const char* const Malformed =
    "Error in configuration file SKYRX.CFG.  Please review the\nprogram documentation.\n";
const char* const BadColour = "SKYRX.CFG error: color number not in [0..15]\n";
const char* const BadComponent = "SKYRX.CFG error : RGB value outside range [0..63]\n";

struct MessageCase {
  const char* Name;
  int Line;  // the line of GoodFile() to replace, or -1
  const char* Text;
  const char* Expected;
};

TEST_F(ConfigurationFileTest, EndsWithItsMessagesAndStatusOne) {
  const MessageCase Cases[] = {
      {"comma after digits", 0, "31, sweep", Malformed},
      {"letters after digits", 2, "2300Hz", Malformed},
      {"comment-only line", 3, "; the base port", Malformed},
      {"bad colour value", 8, "2 55 5x 55", Malformed},
      {"colour 16", 9, "16 1 1 1", BadColour},
      {"colour -1", 9, "-1 1 1 1", BadColour},
      {"colour 256", 9, "256 1 1 1", BadColour},
      {"colour 16 with component 64", 9, "16 64 0 0", BadColour},  // the number is checked first
      {"component 64", 10, "4 64 0 0", BadComponent},
      {"component -1", 10, "4 0 -1 0", BadComponent},
      {"component 300", 10, "4 0 0 300", BadComponent},
      {"equal bounds", 2, "1500", "SKYRX.CFG error: frequency bounds must differ\n"},
  };
  for (const MessageCase& Case : Cases) {
    std::vector<std::string> Lines = GoodFile();
    Lines[Case.Line] = Case.Text;
    const Outcome Result = Run(DosFile(Lines));
    EXPECT_EQ(Result.Output, Case.Expected) << Case.Name;
    EXPECT_EQ(Result.Status, 1) << Case.Name;
  }
}

// The blank ends the value, so the letters are never looked at; "31abc" without it is refused.
TEST_F(ConfigurationFileTest, ALetterAfterABlankIsComment) {
  std::vector<std::string> Lines = GoodFile();
  Lines[0] = "31 abc";
  Read(DosFile(Lines));
  EXPECT_EQ(Config.SweepDelay, 31);
}

TEST_F(ConfigurationFileTest, CommandLineAndFileName) {
  Outcome Result = Run("", {"a.cfg", "b.cfg"});
  EXPECT_EQ(Result.Output, Usage);
  EXPECT_EQ(Result.Status, 1);

  Result = Run("");  // no skyrx.cfg in the directory
  EXPECT_EQ(Result.Output, Missing);
  EXPECT_EQ(Result.Status, 1);

  Directory.Write("other.cfg", DosFile(GoodFile()));
  Result = Run("", {"/?"});  // taken as a file name, never as an option
  EXPECT_EQ(Result.Output, Missing);
  EXPECT_EQ(Result.Status, 1);

  // There is still no skyrx.cfg here, so a silent status 0 shows that the named file was read in
  // place of the default.
  Result = Run("", {"other.cfg"});
  EXPECT_EQ(Result.Output, "");
  EXPECT_EQ(Result.Status, 0);
}

TEST_F(ConfigurationFileTest, FindsTheDefaultNameWithoutRegardToCase) {
  // Written directly, since Run would use the lower-case name. On a file system that tells case
  // apart, opening exactly skyrx.cfg would end in the Missing message.
  Directory.Write("SKYRX.CFG", DosFile(GoodFile()));
  const Outcome Result = Run("");
  EXPECT_EQ(Result.Output, "");
  EXPECT_EQ(Result.Status, 0);
}

}  // namespace
