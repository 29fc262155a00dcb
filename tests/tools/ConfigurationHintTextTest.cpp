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

TEST(ConfigurationHintText, NamesBothAndCopiesTheBroadcastOneForChartsOffTheAir) {
  EXPECT_EQ(host::ConfigurationHint("/usr/share/skyrx/skyrx.cfg"),
            "skyrx: commented example configurations are installed as "
            "/usr/share/skyrx/skyrx.cfg (the receiver's own grey scale, white at the lower "
            "tone) and /usr/share/skyrx/skyrx-broadcast.cfg (black at the lower tone, as the "
            "stations send); for charts off the air copy the broadcast one here with: "
            "cp /usr/share/skyrx/skyrx-broadcast.cfg skyrx.cfg");
}

TEST(ConfigurationHintText, ItsCommandCopiesFromAnyPath) {
  // Apart from plain, each name holds characters a shell would split at, expand or strip unless
  // the command quotes them.
  for (const std::string folder : {"plain", "with space", "it's", "$HOME;rm", "back\\slash"}) {
    // A new directory each round, so a copy left by the previous name cannot stand in for a failed
    // one.
    const testing_support::ScratchDirectory here;
    const fs::path example = fs::path(here.Path()) / folder / "skyrx.cfg";
    fs::create_directories(example.parent_path());
    // The two files differ in their one line, so the copy shows its source: 59660 means the
    // broadcast one.
    std::ofstream(example) << "59659\n";
    std::ofstream(example.parent_path() / "skyrx-broadcast.cfg") << "59660\n";
    fs::create_directory("receive");
    const std::string hint = host::ConfigurationHint(example.string());
    // The command ends the hint, so the rest from "cp " on is what gets pasted.
    const std::string command = hint.substr(hint.find("cp "));
    // The cd affects only the shell that system starts, so the result is read back as
    // receive/skyrx.cfg.
    ASSERT_EQ(std::system(("cd receive && " + command).c_str()), 0) << command;
    std::ifstream copied("receive/skyrx.cfg");
    std::string first;
    EXPECT_TRUE(std::getline(copied, first)) << command;
    EXPECT_EQ(first, "59660") << command;
  }
}

}  // namespace
