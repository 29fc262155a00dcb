// cmake --install --prefix into a temporary folder, as a user installs into a
// folder of their own: the programs and their manual pages land where the
// build says, and the installed skyrx, started where there is no
// configuration, names the example installed beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunCaptured.h"
#include "tests/support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramRun;
using testing_support::RunProgram;

std::vector<std::string> ProgramNames() {
  std::vector<std::string> names;
  std::stringstream list(SKYRX_PROGRAM_PATHS);
  for (std::string path; std::getline(list, path, ',');)
    names.push_back(fs::path(path).filename().string());
  return names;
}

// The staged tree, made once for the suite.
class InstalledTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "skyrx-install-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = new fs::path(pattern);
    const ProgramRun run =
        RunProgram(CMAKE_COMMAND_PATH, {"--install", SKYRX_BINARY_DIR, "--prefix", *root_});
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(*root_, ignored);
    delete root_;
  }
  // Where a path below the prefix lies.
  static fs::path Staged(const std::string& below) { return *root_ / below; }

  static fs::path* root_;
};

fs::path* InstalledTree::root_ = nullptr;

TEST_F(InstalledTree, HoldsEveryProgramWithItsManualPage) {
  for (const std::string& name : ProgramNames()) {
    const fs::path program = Staged(INSTALL_BINDIR "/" + name);
    EXPECT_TRUE(fs::is_regular_file(program)) << program;
    EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);

    const fs::path page = Staged(INSTALL_MANDIR "/man1/" + name + ".1");
    ASSERT_TRUE(fs::is_regular_file(page)) << page;
    std::ifstream file(page);
    std::stringstream troff;
    troff << file.rdbuf();
    EXPECT_NE(troff.str().find(".TH \"" + name + "\" \"1\""), std::string::npos) << page;
    EXPECT_NE(troff.str().find(SKYRX_VERSION), std::string::npos) << page;
    // Every heading became a section: one left as text ("# SEE ALSO") means a
    // code block above it was never closed.
    const auto heading = [](const std::string& line) {
      return line.size() > 2 && line.compare(0, 2, "# ") == 0 &&
             line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ ", 2) == std::string::npos;
    };
    std::string line;
    for (std::istringstream lines(troff.str()); std::getline(lines, line);)
      EXPECT_FALSE(heading(line)) << page << ": " << line;
    // groff reads it without a warning: the page is well-formed troff.
    const ProgramRun groff = RunProgram("/usr/bin/groff", {"-man", "-Tutf8", "-ww", "-z", page});
    EXPECT_EQ(groff.Status, 0) << page;
    EXPECT_EQ(groff.Err, "") << page;
  }
  EXPECT_TRUE(fs::is_regular_file(Staged(INSTALL_EXAMPLE)));
  EXPECT_TRUE(fs::is_regular_file(Staged(INSTALL_EXAMPLE).replace_filename("skyrx-broadcast.cfg")));
  EXPECT_TRUE(
      fs::is_regular_file(Staged(INSTALL_EXAMPLE).replace_filename("dwd-pinneberg.timetable")));
}

// The station's user unit starts the program this very install put in place.
TEST_F(InstalledTree, HoldsTheStationsUserUnit) {
  std::ifstream unit(Staged(INSTALL_DATADIR "/systemd/user/skyrx.service"));
  ASSERT_TRUE(unit) << "no skyrx.service";
  std::string line, start;
  while (std::getline(unit, line))
    if (line.rfind("ExecStart=", 0) == 0) start = line.substr(10);
  EXPECT_EQ(fs::path(start), Staged(INSTALL_BINDIR "/skyrx"));
  EXPECT_TRUE(fs::is_regular_file(start)) << start;
}

struct HintCase {
  const char* Name;
  const char* ConfigurationAs;  // the example copied here under this name; "" for none
  std::vector<std::string> Args;
  const char* Setting;  // one more machine setting
  std::string Out;
  bool Hint;
  std::string ErrFirst = "";  // the first line on standard error, where it matters
};

void PrintTo(const HintCase& c, std::ostream* out) {
  *out << c.Name;
}

class ConfigurationHintTest : public InstalledTree,
                              public ::testing::WithParamInterface<HintCase> {};

const std::string kMissing =
    "Missing configuration file.  Please consult the program\ndocumentation.\n";
// A configuration that is read stops at the first heap block of a small heap,
// before any picture.
const std::string kConfigurationRead = "Runtime error 203 at heap allocation of 65025 bytes.\n";

TEST_P(ConfigurationHintTest, FollowsOnlyAMissingDefault) {
  const HintCase& c = GetParam();
  const testing_support::ScratchDirectory folder;
  ASSERT_EQ(std::system("sox -q -n -r 11025 -c 1 tone.wav synth 1 sine 1900"), 0);
  if (*c.ConfigurationAs) fs::copy_file(Staged(INSTALL_EXAMPLE), c.ConfigurationAs);
  const ProgramRun run = RunProgram(Staged(INSTALL_BINDIR "/skyrx"), c.Args,
                                    {".",
                                     {"SKYRX_AUDIO=tone.wav", "SKYRX_CLOCK=fast",
                                      "SKYRX_DISPLAY=none", "SKYRX_MEMORY=50000", c.Setting}});
  EXPECT_EQ(run.Out, c.Out);
  EXPECT_EQ(run.Err.substr(0, c.ErrFirst.size()), c.ErrFirst);
  const std::string example = Staged(INSTALL_EXAMPLE).string();
  ASSERT_TRUE(fs::is_regular_file(example));
  const std::string broadcast = fs::path(example).replace_filename("skyrx-broadcast.cfg").string();
  const std::string hint = "skyrx: commented example configurations are installed as " + example +
                           " (the receiver's own grey scale, white at the lower tone) and " +
                           broadcast +
                           " (black at the lower tone, as the stations send); for charts off "
                           "the air copy the broadcast one here with: cp " +
                           broadcast + " skyrx.cfg\n";
  if (c.Hint) {
    // The last line, after whatever else the machine says at exit.
    ASSERT_GE(run.Err.size(), hint.size()) << run.Err;
    EXPECT_EQ(run.Err.substr(run.Err.size() - hint.size()), hint);
  } else {
    EXPECT_EQ(run.Err.find("example configuration"), std::string::npos) << run.Err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationHintTest,
    ::testing::Values(
        HintCase{"NoConfigurationHere", "", {}, "SKYRX_SCALE=1", kMissing, true},
        HintCase{"DefaultHere", "skyrx.cfg", {}, "SKYRX_SCALE=1", kConfigurationRead, false},
        HintCase{
            "DefaultHereInOtherCase", "SKYRX.Cfg", {}, "SKYRX_SCALE=1", kConfigurationRead, false},
        HintCase{"NamedFileMissing", "", {"other.cfg"}, "SKYRX_SCALE=1", kMissing, false},
        HintCase{"BadMachineSetting",
                 "",
                 {},
                 "SKYRX_CLOCK=slow",
                 "",
                 false,
                 "SKYRX_CLOCK: \"slow\" is neither real nor fast\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
