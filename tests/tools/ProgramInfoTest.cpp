// Every installed program answers --help and --version before it opens
// anything: no device, no window, no configuration, no file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunCaptured.h"
#include "tests/support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::RunProgram;

std::vector<std::string> ProgramPaths() {
  std::vector<std::string> paths;
  std::stringstream list(SKYRX_PROGRAM_PATHS);
  for (std::string path; std::getline(list, path, ',');) paths.push_back(path);
  return paths;
}

struct InfoCase {
  std::string Path;
  std::string Option;
};

std::string Name(const InfoCase& c) {
  return fs::path(c.Path).filename().string();
}

void PrintTo(const InfoCase& c, std::ostream* out) {
  *out << Name(c) << " " << c.Option;
}

std::vector<InfoCase> InfoCases() {
  std::vector<InfoCase> cases;
  for (const std::string& path : ProgramPaths()) {
    for (const char* option : {"--help", "-h", "--version"}) cases.push_back({path, option});
  }
  return cases;
}

// Settings that would make skyrx refuse at once, or wait on a device, if it
// looked at them; answering help must not.
const ProgramOptions kHostileSetting{
    ".", {"SKYRX_AUDIO=device:no such card", "SKYRX_CLOCK=warp", "DISPLAY=", "WAYLAND_DISPLAY="}};

class ProgramInfoTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(ProgramInfoTest, AnswersAtOnceAndNamesItself) {
  const testing_support::ScratchDirectory empty;
  const InfoCase& c = GetParam();
  const ProgramRun run = RunProgram(c.Path, {c.Option}, kHostileSetting);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "");
  if (c.Option == "--version") {
    EXPECT_EQ(run.Out, Name(c) + " " SKYRX_VERSION "\n");
  } else {
    EXPECT_NE(run.Out.find("Usage: " + Name(c)), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("--version"), std::string::npos) << run.Out;
  }
  EXPECT_TRUE(fs::is_empty(empty.Path())) << "it made a file";
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramInfoTest, ::testing::ValuesIn(InfoCases()),
                         [](const auto& info) {
                           std::string name = Name(info.param) + info.param.Option;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

std::string ReadSource(const std::string& relative) {
  std::ifstream file(fs::path(SKYRX_SOURCE_DIR) / relative);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A setting the machine reads but neither its help nor its manual page names
// is one nobody can find.
TEST(SkyrxHelp, NamesEverySettingTheMachineReads) {
  const std::string settings = ReadSource("platform/host/Settings.cpp");
  // Every quoted "SKYRX_NAME" in it.
  std::set<std::string> names;
  for (std::size_t at = settings.find("\"SKYRX_"); at != std::string::npos;
       at = settings.find("\"SKYRX_", at + 1)) {
    const std::size_t end = settings.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_", at + 1);
    if (end != std::string::npos && settings[end] == '"')
      names.insert(settings.substr(at + 1, end - at - 1));
  }
  ASSERT_GE(names.size(), 8u) << "the settings reader has moved";

  const ProgramRun help = RunProgram(SKYRX_BINARY_DIR "/skyrx", {"--help"});
  // The manual page as the build makes it from the settings table.
  std::ifstream built(SKYRX_BINARY_DIR "/man/skyrx.1");
  const std::string page{std::istreambuf_iterator<char>(built), {}};
  for (const std::string& name : names) {
    EXPECT_NE(help.Out.find("  " + name + "="), std::string::npos) << name << " not in --help";
    EXPECT_NE(page.find("\\fB" + name + "\\fR="), std::string::npos) << name << " not in skyrx.1";
  }
}

// Only a lone option is one: beside another parameter it is a file name, and
// the receiver's own usage text answers.
TEST(SkyrxHelp, AnOptionBesideAParameterGetsTheDesignedUsage) {
  const testing_support::ScratchDirectory folder;
  ASSERT_EQ(std::system("sox -q -n -r 11025 -c 1 tone.wav synth 1 sine 1900"), 0);
  const ProgramRun run =
      RunProgram(SKYRX_BINARY_DIR "/skyrx", {"--help", "skyrx.cfg"},
                 {".", {"SKYRX_AUDIO=tone.wav", "SKYRX_CLOCK=fast", "SKYRX_DISPLAY=none"}});
  EXPECT_EQ(run.Out,
            "Usage: skyrx [file.ext]\nwhere file.ext is the name of the configuration file\n");
  EXPECT_EQ(run.Status, 1);
}

}  // namespace
