// The hint's copy command works when pasted into a shell, whatever the
// installed path holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/ConfigurationHint.h"
#include "tests/support/RunCaptured.h"

namespace {

namespace fs = std::filesystem;

TEST(ConfigurationHintText, NamesThePathAndHowToCopyIt) {
  EXPECT_EQ(host::ConfigurationHint("/usr/share/skyrx/skyrx.cfg"),
            "skyrx: a commented example configuration is installed as "
            "/usr/share/skyrx/skyrx.cfg; copy it here with: cp /usr/share/skyrx/skyrx.cfg .");
}

// Besides the plain one, the folder names hold a space, a quote, a dollar sign with a semicolon,
// and a backslash, so the copy succeeds only if the hint quotes the path for the shell.
TEST(ConfigurationHintText, ItsCommandCopiesFromAnyPath) {
  for (const std::string folder : {"plain", "with space", "it's", "$HOME;rm", "back\\slash"}) {
    // A new directory for each name, so a copy made for the previous one cannot pass for this
    // one's.
    const testing_support::ScratchDirectory here;
    const fs::path example = fs::path(here.Path()) / folder / "skyrx.cfg";
    fs::create_directories(example.parent_path());
    std::ofstream(example) << "59659\n";
    fs::create_directory("receive");
    const std::string hint = host::ConfigurationHint(example.string());
    const std::string command = hint.substr(hint.find("cp "));
    // The copy goes to ".", so the shell enters receive first.
    ASSERT_EQ(std::system(("cd receive && " + command).c_str()), 0) << command;
    EXPECT_TRUE(fs::exists("receive/skyrx.cfg")) << command;
  }
}

}  // namespace
