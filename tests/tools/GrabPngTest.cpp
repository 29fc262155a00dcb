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

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;

constexpr std::size_t kGrabBytes = 640 * 480;
const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

class GrabPngTest : public ::testing::Test {
 protected:
  fs::path At(const std::string& name) const { return fs::path(folder_.Path()) / name; }

  void MakeFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream(At(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  void MakeGrab(const std::string& name, std::uint8_t level = 3) const {
    MakeFile(name, Bytes(kGrabBytes, level));
  }
  std::string Contents(const std::string& name) const {
    std::ifstream in(At(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool IsPng(const std::string& name) const { return Contents(name).rfind(kPngSignature, 0) == 0; }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder_.Path()))
      names.push_back(fs::relative(e.path(), folder_.Path()).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  ProgramRun Grabpng(const std::vector<std::string>& args, ProgramOptions options = {}) const {
    options.Directory = folder_.Path();
    return testing_support::RunProgram(GRABPNG_PATH, args, options);
  }

  testing_support::ScratchDirectory folder_;
};

struct CommandCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Out;
  std::string Err;
  int Status;
  std::vector<std::string> FilesAfter;  // beside grab7.raw, x.d and x.d/a.b.raw; all PNG
};

void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.Name;
}

class CommandLineTest : public GrabPngTest, public ::testing::WithParamInterface<CommandCase> {};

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

// A grab whose own name ends in .png would be its own output; a hard link and
// a symbolic link are the grab under other names.
TEST_F(GrabPngTest, NeverOverwritesTheGrabUnderAnyName) {
  MakeGrab("GRAB7.png");
  fs::create_hard_link(At("GRAB7.png"), At("hard.png"));
  fs::create_symlink("GRAB7.png", At("soft.png"));
  for (const auto& args :
       {std::vector<std::string>{"GRAB7.png"}, std::vector<std::string>{"GRAB7.png", "hard.png"},
        std::vector<std::string>{"hard.png", "soft.png"}}) {
    const ProgramRun run = Grabpng(args);
    EXPECT_EQ(run.Status, 1) << args.back();
    EXPECT_NE(run.Err.find("would overwrite the grab"), std::string::npos) << run.Err;
    EXPECT_EQ(Contents("GRAB7.png"), std::string(kGrabBytes, '\3')) << args.back();
  }
}

TEST_F(GrabPngTest, RefusesWhatIsNoGrabAndCreatesNothing) {
  struct NoGrab {
    Bytes Contents;
    std::string Err;
  };
  Bytes high(kGrabBytes, 15);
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
  MakeFile("grab7.png", Bytes(100000, 'x'));
  const ProgramRun run = Grabpng({"grab7.raw"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_TRUE(IsPng("grab7.png"));
  EXPECT_LT(Contents("grab7.png").size(), 10000u);
}

// A picture cut short by a full disk is no picture: it is removed, and the
// line says why.
TEST_F(GrabPngTest, AFailedWriteLeavesNoHalfPicture) {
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
