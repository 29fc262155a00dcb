// The built grabpcx, run in a scratch directory: messages, exit status, the
// files it makes or leaves alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "converter/Converter.h"
#include "tests/support/RunCaptured.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The whole output of a successful run. Tests compare it as one string, so an extra message or a
// missing dot fails them.
const std::string Done = "\nworking" + std::string(69, '.') + "\n\n";

struct RunResult {
  int ExitCode = -1;
  std::string Output;
};

// Gives each test its own scratch directory, which is also the working directory of the program
// under test. File names in the tests are relative to it, both for the helpers and for the
// arguments.
class GrabPcxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "grabpcx.XXXXXX").string();
    // mkdtemp replaces the X's inside templ itself, so the string must be writable and holds the
    // real path afterwards.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path At(const std::string& name) const { return dir_ / name; }

  void MakeFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream(At(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  void MakeGrab(const std::string& name, std::uint8_t level = 3) const {
    MakeFile(name, Bytes(GrabFileSize, level));
  }
  Bytes Contents(const std::string& name) const {
    // A file that doesn't exist reads as an empty vector, so a missing output shows up as a size
    // mismatch.
    std::ifstream in(At(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    // Folders are listed as well as files, so x.d and x.d/a.b.raw are two entries. The iteration
    // order is unspecified, hence the sort before comparing.
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      names.push_back(fs::relative(e.path(), dir_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs grabpcx in the scratch directory. asNobody drops root's privileges
  // first, so that file permissions mean what they mean for a user.
  RunResult Grabpcx(const std::vector<std::string>& args, bool asNobody = false) const {
    // The lambda ends either in execv or in _Exit, which skips the exit handlers and destructors
    // of the test program. Codes 120 to 122 tell a failed preparation step apart from the statuses
    // the tests expect of grabpcx: 0, 1, 5 and 101.
    const testing_support::Outcome outcome = testing_support::RunCaptured([&] {
      if (::chdir(dir_.c_str()) != 0) std::_Exit(120);
      // The group has to change first: once the user ID is no longer root, setgid would be
      // refused.
      if (asNobody && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        std::_Exit(121);
      }
      // The path goes in as argv[0], so args start at argv[1]. The pointers refer to strings owned
      // by args, which outlives the call, and execv needs the closing null.
      std::vector<char*> argv{const_cast<char*>(GRABPCX_PATH)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(GRABPCX_PATH, argv.data());
      std::_Exit(122);
    });
    RunResult run;
    run.ExitCode = outcome.Status;
    run.Output = outcome.Output;
    return run;
  }

  fs::path dir_;
};

// The size follows from the run coding. A row of 640 equal pixels is ten runs of 63 and one of 10,
// two bytes each, so 22 bytes. 480 rows make 10560, and with 128 bytes of header and 769 of
// palette that is 11457.
TEST_F(GrabPcxTest, ConvertsAOneLevelGrabInto11457Bytes) {
  MakeGrab("grab7.raw", 5);
  const RunResult run = Grabpcx({"grab7.raw"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, Done);  // exactly 69 dots after "working"
  const Bytes pcx = Contents("grab7.PCX");
  // This has to stop the test on failure, because the iterator arithmetic below would leave a
  // shorter vector.
  ASSERT_EQ(pcx.size(), 11457u);
  EXPECT_EQ(Bytes(pcx.begin(), pcx.begin() + 128), Bytes(PcxHeader.begin(), PcxHeader.end()));
  EXPECT_EQ(Bytes(pcx.end() - 769, pcx.end()), Bytes(PaletteTrailer.begin(), PaletteTrailer.end()));
  EXPECT_EQ(pcx[pcx.size() - 769], 0x0C);
  EXPECT_EQ(Bytes(pcx.end() - 3, pcx.end()), (Bytes{254, 254, 254}));
  EXPECT_EQ(Contents("grab7.raw"), Bytes(GrabFileSize, 5));
}

struct CommandCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Output;
  int ExitCode;
  std::vector<std::string> FilesAfter;  // sorted, beside grab7.raw and the x.d folder
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of a dump
// of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.Name;
}

class CommandLineTest : public GrabPcxTest, public ::testing::WithParamInterface<CommandCase> {};

// The folder name x.d has a dot of its own, so a name cut or completed by looking at the whole
// path would show up here. FilesAfter lists just what the run adds. The three prepared entries are
// appended and the list sorted again to match Files().
TEST_P(CommandLineTest, AnswersAsDefined) {
  fs::create_directory(At("x.d"));
  MakeGrab("grab7.raw");
  MakeGrab("x.d/a.b.raw");
  const RunResult run = Grabpcx(GetParam().Args);
  EXPECT_EQ(run.Output, GetParam().Output);
  EXPECT_EQ(run.ExitCode, GetParam().ExitCode);
  std::vector<std::string> expected = GetParam().FilesAfter;
  for (const char* always : {"grab7.raw", "x.d", "x.d/a.b.raw"}) expected.push_back(always);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Files(), expected);
  // Checked after refusals as well as successes: the input must survive both.
  EXPECT_EQ(Contents("grab7.raw"), Bytes(GrabFileSize, 3));
}

const std::string Usage = "Usage: <infile.ext> [<outfile.pcx>]\n";
const std::string BadName = "Bad file name or File not found.\n";
const std::string Overwrite = "Output file would overwrite the input.\n";

// Names come about in two ways. With one name the output is derived, with .PCX in capitals; with
// two, a second name without a dot gets a small .pcx, and one with a dot stays as given. That is
// why x.d as output is not extended and meets the folder. A single argument containing a blank
// counts as two names.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    ::testing::Values(
        CommandCase{"NoParameter", {}, Usage, 1, {}},
        CommandCase{"ThreeParameters", {"grab7.raw", "a.pcx", "b.pcx"}, Usage, 1, {}},
        CommandCase{"BlankParameterOnly", {" "}, Usage, 1, {}},
        CommandCase{"MissingInput", {"grab8.raw"}, BadName, 1, {}},
        CommandCase{"DirectoryAsInput", {"x.d"}, BadName, 1, {}},
        CommandCase{"OneName", {"grab7.raw"}, Done, 0, {"grab7.PCX"}},
        CommandCase{"FirstDotCuts", {"x.d/a.b.raw"}, Done, 0, {"x.d/a.PCX"}},
        CommandCase{"BackslashPath", {"x.d\\a.b.raw"}, Done, 0, {"x.d/a.PCX"}},
        CommandCase{"ExtensionAdded", {"grab7.raw", "pic"}, Done, 0, {"pic.pcx"}},
        CommandCase{"ExtensionKept", {"grab7.raw", "pic.bmp"}, Done, 0, {"pic.bmp"}},
        CommandCase{"ExtensionAddedInFolder", {"grab7.raw", "x.d/pic"}, Done, 0, {"x.d/pic.pcx"}},
        CommandCase{"WordsSplitAtBlanks", {"grab7.raw pic"}, Done, 0, {"pic.pcx"}},
        CommandCase{"OutputFolderMissing", {"grab7.raw", "no.d/pic"}, BadName, 1, {}},
        CommandCase{"OutputIsAFolder", {"grab7.raw", "x.d"}, BadName, 1, {}},
        // A name that ends with a separator names no file: nothing hidden is made in the folder.
        CommandCase{"OutputEndsWithASlash", {"grab7.raw", "x.d/"}, BadName, 1, {}},
        CommandCase{"OutputEndsWithABackslash", {"grab7.raw", "x.d\\"}, BadName, 1, {}},
        CommandCase{"OutputIsTheCurrentFolder", {"grab7.raw", "./"}, BadName, 1, {}},
        CommandCase{"OutputIsAFolderByItsDot", {"grab7.raw", "x.d/."}, BadName, 1, {}},
        CommandCase{"OutputIsTheInput", {"grab7.raw", "grab7.raw"}, Overwrite, 1, {}},
        CommandCase{"OutputIsTheInputByPath", {"grab7.raw", "x.d/../grab7.raw"}, Overwrite, 1, {}},
        CommandCase{"OutputIsTheInputBothOtherPaths",
                    {"x.d/../grab7.raw", "./grab7.raw"},
                    Overwrite,
                    1,
                    {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The sizes are an empty file and one byte either side of 640 x 480 = 307200. Each is tried with a
// derived and with a given output name, and the file list proves that the size is checked before
// an output is created.
TEST_F(GrabPcxTest, WrongSizesAreRefusedAndNothingIsCreated) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{307199}, std::size_t{307201}}) {
    MakeFile("grab7.raw", Bytes(size, 1));
    for (const auto& args :
         {std::vector<std::string>{"grab7.raw"}, std::vector<std::string>{"grab7.raw", "pic"}}) {
      const RunResult run = Grabpcx(args);
      EXPECT_EQ(run.Output, "File is not correct size\n") << size;
      EXPECT_EQ(run.ExitCode, 1) << size;
      EXPECT_EQ(Files(), std::vector<std::string>{"grab7.raw"}) << size;
    }
  }
}

// The input is only read, so a grab the user may not write is converted.
TEST_F(GrabPcxTest, ConvertsAReadOnlyGrab) {
  MakeGrab("grab7.raw", 9);
  ::chmod(At("grab7.raw").c_str(), 0444);
  ::chmod(dir_.c_str(), 0777);
  // mkdtemp creates the directory for its owner alone, so it was opened to everyone above;
  // otherwise user 65534 could neither enter it nor create the output. When the tests don't run as
  // root, the flag changes nothing and the owner meets the same read-only file.
  const RunResult run = Grabpcx({"grab7.raw"}, /*asNobody=*/true);
  EXPECT_EQ(run.Output, Done);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(Contents("grab7.PCX").size(), 11457u);
}

// A grab whose name already ends in .PCX would be its own output, and a hard
// link is the same file under another name.
TEST_F(GrabPcxTest, RefusesToOverwriteTheInputUnderAnyName) {
  MakeGrab("GRAB7.PCX");
  fs::create_hard_link(At("GRAB7.PCX"), At("linked.pcx"));
  for (const auto& args :
       {std::vector<std::string>{"GRAB7.PCX"}, std::vector<std::string>{"GRAB7.PCX", "linked.pcx"},
        std::vector<std::string>{"linked.pcx", "GRAB7.PCX"}}) {
    const RunResult run = Grabpcx(args);
    EXPECT_EQ(run.Output, Overwrite) << args.back();
    EXPECT_EQ(run.ExitCode, 1) << args.back();
    // Both names lead to the same data, so reading one of them covers a write through either.
    EXPECT_EQ(Contents("GRAB7.PCX"), Bytes(GrabFileSize, 3)) << args.back();
  }
}

// A derived name that cannot be created has no message of the program's own.
TEST_F(GrabPcxTest, UncreatableDerivedNameIsARuntimeError) {
  MakeGrab("grab7.raw");
  // A folder occupies the derived name, so creating the output fails. The same obstacle under a
  // name given by the user is reported as a bad file name with status 1, as the OutputIsAFolder
  // case shows.
  fs::create_directory(At("grab7.PCX"));
  const RunResult run = Grabpcx({"grab7.raw"});
  EXPECT_EQ(run.Output, "Runtime error 5 at create grab7.PCX.\n");
  EXPECT_EQ(run.ExitCode, 5);
}

// A full disk under the header write: report 101, the rest of the run never happens.
TEST_F(GrabPcxTest, FullDiskIsARuntimeError101) {
  MakeGrab("grab7.raw");
  // /dev/full can be opened but fails each write as if no space were left, so the create succeeds
  // and the first write that reaches it fails. The name has a dot and is therefore used unchanged.
  fs::create_symlink("/dev/full", At("full.pcx"));
  const RunResult run = Grabpcx({"grab7.raw", "full.pcx"});
  EXPECT_EQ(run.Output, "Runtime error 101 at write full.pcx.\n");
  EXPECT_EQ(run.ExitCode, 101);
}

// An existing output that is another file is simply replaced.
TEST_F(GrabPcxTest, ReplacesAnotherExistingOutput) {
  MakeGrab("grab7.raw", 5);
  // The old file is far longer than the new one, so an output that was overwritten without being
  // truncated would keep a tail and fail the size check.
  MakeFile("grab7.PCX", Bytes(400000, 0xAA));
  EXPECT_EQ(Grabpcx({"grab7.raw"}).ExitCode, 0);
  EXPECT_EQ(Contents("grab7.PCX").size(), 11457u);
}

}  // namespace
