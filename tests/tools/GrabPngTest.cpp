// The built grabpng, run in a scratch folder: the names it writes, what it
// refuses, its one-line errors, and the files it makes or leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/RunCaptured.h"
#include "tests/support/RunProgram.h"
#include "tests/tools/DecodePng.h"
#include "tools/grabpng/png_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;

// One byte a pixel: 640 x 480 = 307200 bytes.
constexpr std::size_t kGrabBytes = 640 * 480;
const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

// Each test works in a scratch folder of its own. The helpers put files into it, run grabpng there
// and list what is left, so a test can check the whole folder and not just the file it expects.
class GrabPngTest : public ::testing::Test {
 protected:
  fs::path At(const std::string& name) const { return fs::path(folder_.Path()) / name; }

  // The stream is a temporary, so the file is written out and closed by the end of the statement,
  // before a program is started on it.
  void MakeFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream(At(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // A flat picture with every pixel at one level. Tests that check the grab is untouched compare
  // it with 307200 bytes of the default 3.
  void MakeGrab(const std::string& name, std::uint8_t level = 3) const {
    MakeFile(name, Bytes(kGrabBytes, level));
  }
  std::string Contents(const std::string& name) const {
    std::ifstream in(At(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // rfind from position 0 can match only at the start, so this compares the first eight bytes. It
  // does not show that the rest decodes.
  bool IsPng(const std::string& name) const { return Contents(name).rfind(kPngSignature, 0) == 0; }
  // Lists folders as well as files, at any depth, by their path from the scratch folder. Directory
  // iteration has no fixed order, hence the sort. A temporary file left behind by a run shows up
  // here too.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder_.Path()))
      names.push_back(fs::relative(e.path(), folder_.Path()).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The options are a copy, so the folder can be set here whatever the caller passed; relative
  // names in the arguments then refer to the scratch folder.
  ProgramRun Grabpng(const std::vector<std::string>& args, ProgramOptions options = {}) const {
    options.Directory = folder_.Path();
    return testing_support::RunProgram(GRABPNG_PATH, args, options);
  }

  // gtest builds a new fixture for each test, so no files carry over from one test or table row to
  // the next.
  testing_support::ScratchDirectory folder_;
};

// One command line and what it must lead to: both outputs word for word, the exit status and the
// files added. An empty FilesAfter demands that the run creates nothing.
struct CommandCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Out;
  std::string Err;
  int Status;
  std::vector<std::string> FilesAfter;  // beside grab7.raw, x.d and x.d/a.b.raw; all PNG
};

// gtest finds this through the argument's namespace and shows the name in its messages instead of
// the bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.Name;
}

class CommandLineTest : public GrabPngTest, public ::testing::WithParamInterface<CommandCase> {};

// Every row starts from the same two grabs, one of them in a folder with a dot in its name. After
// the run the listing must match exactly, so a stray file fails the row just as a missing one
// does.
TEST_P(CommandLineTest, AnswersAsDocumented) {
  const CommandCase& c = GetParam();
  fs::create_directory(At("x.d"));
  MakeGrab("grab7.raw");
  MakeGrab("x.d/a.b.raw");
  const ProgramRun run = Grabpng(c.Args);
  EXPECT_EQ(run.Out, c.Out);
  EXPECT_EQ(run.Err, c.Err);
  EXPECT_EQ(run.Status, c.Status);
  std::vector<std::string> expected = c.FilesAfter;
  // FilesAfter holds only what the run adds, so the three entries made above are put in before the
  // full listings are compared.
  for (const char* always : {"grab7.raw", "x.d", "x.d/a.b.raw"}) expected.push_back(always);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Files(), expected);
  for (const std::string& made : c.FilesAfter) EXPECT_TRUE(IsPng(made)) << made;
  EXPECT_EQ(Contents("grab7.raw"), std::string(kGrabBytes, '\3'));
}

const std::string kUsage = "Usage: grabpng GRAB [OUT]\n";

std::string Wrote(const std::string& name) {
  return "grabpng: wrote " + name + "\n";
}

// The rows pin down how the output name is found. Without a second name, x.d/a.b.raw is cut at the
// first dot after the last slash and becomes x.d/a.png. A given name such as pic gains .png, and
// so does x.d/pic, since the folder's dot does not count; x.d and grab7.raw have a dot in their
// last part and are taken as they stand.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    ::testing::Values(
        CommandCase{"NoParameter", {}, "", kUsage, 1, {}},
        CommandCase{"ThreeParameters", {"grab7.raw", "a.png", "b.png"}, "", kUsage, 1, {}},
        CommandCase{"UnknownOption",
                    {"-x", "grab7.raw"},
                    "",
                    "grabpng: unknown option -x (see grabpng --help)\n",
                    1,
                    {}},
        CommandCase{"MissingInput",
                    {"grab8.raw"},
                    "",
                    "grabpng: cannot read grab8.raw: No such file or directory\n",
                    1,
                    {}},
        CommandCase{"FolderAsInput", {"x.d"}, "", "grabpng: x.d is not a file\n", 1, {}},
        CommandCase{"OneName", {"grab7.raw"}, Wrote("grab7.png"), "", 0, {"grab7.png"}},
        CommandCase{
            "FirstDotOfTheLastPartCuts", {"x.d/a.b.raw"}, Wrote("x.d/a.png"), "", 0, {"x.d/a.png"}},
        CommandCase{"ExtensionAdded", {"grab7.raw", "pic"}, Wrote("pic.png"), "", 0, {"pic.png"}},
        CommandCase{
            "ExtensionKept", {"grab7.raw", "pic.PNG"}, Wrote("pic.PNG"), "", 0, {"pic.PNG"}},
        CommandCase{"ExtensionAddedBehindADottedFolder",
                    {"grab7.raw", "x.d/pic"},
                    Wrote("x.d/pic.png"),
                    "",
                    0,
                    {"x.d/pic.png"}},
        CommandCase{"DoubleDashEndsOptions",
                    {"--", "grab7.raw", "-pic"},
                    Wrote("-pic.png"),
                    "",
                    0,
                    {"-pic.png"}},
        CommandCase{"OutputFolderMissing",
                    {"grab7.raw", "no.d/pic"},
                    "",
                    "grabpng: cannot write no.d/pic.png: No such file or directory\n",
                    1,
                    {}},
        CommandCase{"OutputIsAFolder",
                    {"grab7.raw", "x.d"},
                    "",
                    "grabpng: cannot write x.d: Is a directory\n",
                    1,
                    {}},
        CommandCase{"OutputIsTheInput",
                    {"grab7.raw", "grab7.raw"},
                    "",
                    "grabpng: grab7.raw would overwrite the grab grab7.raw\n",
                    1,
                    {}},
        CommandCase{"OutputIsTheInputByAnotherPath",
                    {"./grab7.raw", "x.d/../grab7.raw"},
                    "",
                    "grabpng: x.d/../grab7.raw would overwrite the grab ./grab7.raw\n",
                    1,
                    {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// "-" is a file like any other: never standard input, never an option.
TEST_F(GrabPngTest, AGrabNamedDashIsAFile) {
  // Standard input is a complete grab of level 9. A program that took "-" for standard input would
  // succeed on it, so the missing-file error shows that the name was looked up in the folder.
  ProgramOptions from_stdin;
  from_stdin.Input = (At("grab7.raw")).string();
  MakeGrab("grab7.raw", 9);
  ProgramRun run = Grabpng({"-"}, from_stdin);
  EXPECT_EQ(run.Err, "grabpng: cannot read -: No such file or directory\n");
  EXPECT_EQ(run.Status, 1);
  // Level 5 differs from the 9 on standard input, so the decoded pixels tell which of the two was
  // read.
  MakeGrab("-", 5);
  run = Grabpng({"-"}, from_stdin);
  EXPECT_EQ(run.Out, Wrote("-.png"));
  EXPECT_EQ(run.Status, 0) << run.Err;
  const testing_support::DecodedPng picture = testing_support::DecodePngFile(At("-.png"));
  ASSERT_TRUE(picture.ok);
  EXPECT_EQ(picture.indices, Bytes(kGrabBytes, 5));
  // Behind "--" the first dash is the grab and the second the output name, which gains .png like
  // any name without a dot.
  EXPECT_EQ(Grabpng({"--", "-", "-"}).Out, Wrote("-.png"));
}

// A failed write leaves the picture that was there as it was, and nothing beside it.
TEST_F(GrabPngTest, AFailedWriteLeavesTheOldPictureWhole) {
  // A flat grab would compress to less than the size limit and the write would succeed. Sixteen
  // levels in noise need about 4 bits a pixel, some 153600 bytes, which is far beyond 20000.
  Bytes noise(kGrabBytes);
  // The unsigned state wraps at 32 bits and the shift keeps its top 4, so the levels stay within 0
  // to 15. The fixed seed gives the same picture on every run.
  std::uint32_t state = 9;
  for (auto& level : noise)
    level = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 28);
  MakeFile("grab7.raw", noise);
  // The old picture need not be a PNG: a hundred equal bytes are enough to show any change.
  MakeFile("grab7.png", Bytes(100, 'x'));
  ProgramOptions limited;
  // RunProgram has the child ignore SIGXFSZ when a limit is set, so grabpng gets an error from the
  // write and can report it, where the signal would have ended it with status -1.
  limited.FileSizeLimit = 20000;
  const ProgramRun run = Grabpng({"grab7.raw"}, limited);
  EXPECT_EQ(run.Err, "grabpng: cannot write grab7.png: File too large\n");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(Contents("grab7.png"), std::string(100, 'x'));
  // The listing also rules out a partly written file under another name.
  EXPECT_EQ(Files(), (std::vector<std::string>{"grab7.png", "grab7.raw"}));
}

// The six settings that stand before the colours, which makes the first colour entry entry 7 of
// the file, as the refusals below count it.
std::string SixLines() {
  return "59659\n1500\n2300\n$220\n5\n1\n";
}

// The palette a configuration gives: each level the shade of the last colour entry naming it,
// the receiver's own where none does, widened from six bits as the window widens them.
struct ShadesCase {
  const char* Name;
  std::string Configuration;  // or the name of a file of the source tree, after "@"
  std::vector<int> Shades;    // red = green = blue on 0..63, level by level
};

void PrintTo(const ShadesCase& c, std::ostream* os) {
  *os << c.Name;
}

class ShadesTest : public GrabPngTest, public ::testing::WithParamInterface<ShadesCase> {};

// One grab holding all sixteen levels is converted with the case's configuration. The indices must
// come back unchanged and only the palette may follow the configuration.
TEST_P(ShadesTest, ColoursTheLevelsAsTheWindowShowsThem) {
  const ShadesCase& c = GetParam();
  if (c.Configuration.starts_with("@"))
    fs::copy_file(fs::path(SKYRX_SOURCE_DIR) / c.Configuration.substr(1), At("chart.cfg"));
  else
    MakeFile("chart.cfg", Bytes(c.Configuration.begin(), c.Configuration.end()));
  Bytes steps(kGrabBytes);
  // Sixteen upright bars of 40 pixels: i % 640 is the column, so columns 0 to 39 get level 0 and
  // column 639 gets 639 / 40 = 15.
  for (std::size_t i = 0; i < kGrabBytes; ++i) steps[i] = static_cast<std::uint8_t>(i % 640 / 40);
  MakeFile("grab7.raw", steps);
  const ProgramRun run = Grabpng({"--shades", "chart.cfg", "grab7.raw"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const testing_support::DecodedPng picture = testing_support::DecodePngFile(At("grab7.png"));
  ASSERT_TRUE(picture.ok);
  EXPECT_EQ(picture.indices, steps);  // the levels stay the indices
  std::vector<grabpng::Colour> expected;
  for (int shade : c.Shades) {
    // Six bits become eight by repeating the top two at the bottom: 63 gives 252 | 3 = 255, 34
    // gives 136 | 2 = 138, and 0 stays 0.
    const auto wide = static_cast<std::uint8_t>((shade << 2) | (shade >> 4));
    expected.push_back({wide, wide, wide});
  }
  // Comparing the vectors fixes the palette's length and order as well as its colours.
  EXPECT_EQ(picture.palette, expected);
}

// Needs sixteen shades. An entry comes out as "1 59 59 59 colour" with a carriage return and line
// feed, so the reader must also get past a trailing word and the carriage return.
std::string Colours(const std::vector<int>& shades) {
  std::string text;
  for (int level = 0; level < 16; ++level) {
    const std::string shade = std::to_string(shades[level]);
    text += std::to_string(level) + " " + shade + " " + shade + " " + shade + " colour\r\n";
  }
  return text;
}

// Shades by level: kGreys goes from lightest at level 0 to darkest at 15, and kBroadcast is the
// same row reversed.
const std::vector<int> kGreys = {63, 59, 55, 50, 46, 42, 38, 34, 29, 25, 21, 17, 13, 8, 5, 0};
const std::vector<int> kBroadcast = {0, 5, 8, 13, 17, 21, 25, 29, 34, 38, 42, 46, 50, 55, 59, 63};

// With no colour entries, the missing ones count as colour 0 in black, so level 0 turns from 63 to
// 0 while the others keep the receiver's shades. EndsAtCtrlZ expects the same, because the colours
// behind the 0x1a byte are not read. LaterEntryWins has fifteen levels and a second entry for 3,
// sixteen in all, so nothing is missing and level 0 keeps its 1.
INSTANTIATE_TEST_SUITE_P(
    Configurations, ShadesTest,
    ::testing::Values(
        ShadesCase{"Example", "@skyrx.cfg", kGreys},
        ShadesCase{"Broadcast", "@skyrx-broadcast.cfg", kBroadcast},
        ShadesCase{"CarriageReturnsAndTabs",
                   "59659\r\n1500\r\n2300\r\n$220\r\n5\r\n1\r\n" + Colours(kBroadcast), kBroadcast},
        // Missing entries read as colour 0 with red, green and blue 0; the rest keep theirs.
        ShadesCase{"SettingsOnly",
                   SixLines(),
                   {0, 59, 55, 50, 46, 42, 38, 34, 29, 25, 21, 17, 13, 8, 5, 0}},
        ShadesCase{"EndsAtCtrlZ",
                   SixLines() + "\x1a" + Colours(kBroadcast),
                   {0, 59, 55, 50, 46, 42, 38, 34, 29, 25, 21, 17, 13, 8, 5, 0}},
        // Colour 3 named twice, the later entry counts; colour 15 never named.
        ShadesCase{"LaterEntryWins",
                   SixLines() +
                       "0 1 1 1\n1 2 2 2\n2 3 3 3\n3 4 4 4\n4 5 5 5\n5 6 6 6\n6 7 7 7\n7 8 8 8\n"
                       "8 9 9 9\n9 10 10 10\n10 11 11 11\n11 12 12 12\n12 13 13 13\n"
                       "13 14 14 14\n14 15 15 15\n3 40 40 40\n",
                   {1, 2, 3, 40, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A configuration the receiver refuses is refused, by entry, and nothing is written.
TEST_F(GrabPngTest, RefusesAConfigurationTheReceiverRefuses) {
  MakeGrab("grab7.raw");
  // A folder to be named where a configuration file belongs.
  fs::create_directory(At("cfg.d"));
  struct Refusal {
    std::vector<std::string> Args;
    std::string Configuration;
    std::string Err;
  };
  // A complete valid set follows the faulty entry in the cases below, so the refusal can only come
  // from that entry and not from colours that are absent.
  const std::string entries = Colours(kGreys);
  const std::vector<Refusal> cases = {
      {{"--shades"}, "", "grabpng: --shades needs a configuration file\n"},
      {{"--shades=", "grab7.raw"}, "", "grabpng: --shades needs a configuration file\n"},
      {{"--shades", "none.cfg", "grab7.raw"},
       "",
       "grabpng: cannot read none.cfg: No such file or directory\n"},
      {{"--shades", "cfg.d", "grab7.raw"}, "", "grabpng: cfg.d is not a file\n"},
      {{"--shades=bad.cfg", "grab7.raw"},
       "59659\n1500\n2300,\n$220\n5\n1\n" + entries,
       "grabpng: bad.cfg: entry 3 is no whole number\n"},
      {{"--shades", "bad.cfg", "grab7.raw"},
       SixLines() + "0 63 63 x\n" + entries,
       "grabpng: bad.cfg: colour entry 1 (entry 7) is not four whole numbers\n"},
      {{"--shades", "bad.cfg", "grab7.raw"},
       SixLines() + "0 63 63 63\n16 0 0 0\n" + entries,
       "grabpng: bad.cfg: colour entry 2 (entry 8) names colour 16; colours are 0 to 15\n"},
      {{"--shades", "bad.cfg", "grab7.raw"},
       SixLines() + "0 63 64 63\n" + entries,
       "grabpng: bad.cfg: colour entry 1 (entry 7) has red, green or blue 64; they are 0 to "
       "63\n"},
  };
  for (const Refusal& c : cases) {
    // Written for every case, even those that do not name it, so that the same three files are
    // expected each time.
    MakeFile("bad.cfg", Bytes(c.Configuration.begin(), c.Configuration.end()));
    const ProgramRun run = Grabpng(c.Args);
    EXPECT_EQ(run.Err, c.Err);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(Files(), (std::vector<std::string>{"bad.cfg", "cfg.d", "grab7.raw"}));
  }
}

// A grab whose own name ends in .png would be its own output; a hard link and
// a symbolic link are the grab under other names.
TEST_F(GrabPngTest, NeverOverwritesTheGrabUnderAnyName) {
  // Cut at its first dot and given .png, this name comes out as itself, so the first case needs no
  // second argument to aim at the grab.
  MakeGrab("GRAB7.png");
  // The links make the names differ while the bytes are shared. In the last case neither hard.png
  // nor soft.png is the original name, so comparing path text would not notice that they are one
  // file.
  fs::create_hard_link(At("GRAB7.png"), At("hard.png"));
  fs::create_symlink("GRAB7.png", At("soft.png"));
  for (const auto& args :
       {std::vector<std::string>{"GRAB7.png"}, std::vector<std::string>{"GRAB7.png", "hard.png"},
        std::vector<std::string>{"hard.png", "soft.png"}}) {
    const ProgramRun run = Grabpng(args);
    EXPECT_EQ(run.Status, 1) << args.back();
    EXPECT_NE(run.Err.find("would overwrite the grab"), std::string::npos) << run.Err;
    // Checked after every run, since a write through either link would change these bytes too.
    EXPECT_EQ(Contents("GRAB7.png"), std::string(kGrabBytes, '\3')) << args.back();
  }
}

TEST_F(GrabPngTest, RefusesWhatIsNoGrabAndCreatesNothing) {
  struct NoGrab {
    Bytes Contents;
    std::string Err;
  };
  Bytes high(kGrabBytes, 15);
  // The last row and the last column but one, offset 307198, so a check that stopped short of the
  // end would miss it. The value is just one above the highest level.
  high[640 * 479 + 638] = 16;  // one byte no grey level can be
  const std::vector<NoGrab> cases = {
      {Bytes{}, "grabpng: grab7.raw is 0 bytes; a grab is 307200 (480 rows of 640)\n"},
      {Bytes(kGrabBytes - 1, 1),
       "grabpng: grab7.raw is 307199 bytes; a grab is 307200 (480 rows of 640)\n"},
      {Bytes(kGrabBytes + 1, 1),
       "grabpng: grab7.raw is 307201 bytes; a grab is 307200 (480 rows of 640)\n"},
      {high,
       "grabpng: grab7.raw holds 16 at row 479, column 638; a grab holds grey levels 0 to 15\n"},
  };
  // The sizes tried are none at all, one byte short and one byte over, so the length must match
  // exactly. An output name is given, and pic.png must still not appear.
  for (const NoGrab& c : cases) {
    MakeFile("grab7.raw", c.Contents);
    const ProgramRun run = Grabpng({"grab7.raw", "pic"});
    EXPECT_EQ(run.Err, c.Err);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(Files(), std::vector<std::string>{"grab7.raw"});
  }
}

TEST_F(GrabPngTest, ReplacesAnExistingPicture) {
  MakeGrab("grab7.raw");
  // The old file is much larger than the PNG of a flat grab. If the new one were written over its
  // start without cutting it off, the size would stay at 100000 and fail the check below.
  MakeFile("grab7.png", Bytes(100000, 'x'));
  const ProgramRun run = Grabpng({"grab7.raw"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_TRUE(IsPng("grab7.png"));
  EXPECT_LT(Contents("grab7.png").size(), 10000u);
}

// A picture cut short by a full disk is no picture: it is removed, and the
// line says why.
TEST_F(GrabPngTest, AFailedWriteLeavesNoHalfPicture) {
  // Noise again, so that the PNG outgrows the limit, but with no earlier grab7.png in the folder:
  // after the failure the grab must be the only file there.
  Bytes noise(kGrabBytes);
  std::uint32_t state = 7;
  for (auto& level : noise)
    level = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 28);
  MakeFile("grab7.raw", noise);
  ProgramOptions limited;
  limited.FileSizeLimit = 20000;
  const ProgramRun run = Grabpng({"grab7.raw"}, limited);
  EXPECT_EQ(run.Err, "grabpng: cannot write grab7.png: File too large\n");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(Files(), std::vector<std::string>{"grab7.raw"});
}

}  // namespace
