// The rig through hamlib, against hamlib's own dummy rig served by rigctld:
// models by number or name, a tuning read back, a rig that keeps its mode, and
// a rig that is not there or goes away, one line each and tried again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/station/Rig.h"
#include "tests/station/DummyRig.h"

namespace {

using station_test::DummyRig;
using station_test::StderrFile;
using Lines = std::vector<std::string>;

host::RigModel NetworkRig(int port) {
  std::string error;
  host::RigSetting setting;
  setting.Kind = host::RigKind::kRigctld;
  setting.Port = port;
  return *host::ResolveRig(setting, false, error);
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(RigTest, ModelsAreHamlibsNumbersOrNamesAsRigctlListsThem) {
  struct Case {
    const char* Text;
    int Number;        // 0: refused
    const char* Said;  // the name in the rig's lines, or the refusal
  };
  const Case cases[] = {
      {"1", 1, "Dummy"},
      {"Dummy", 1, "Dummy"},
      {"hamlib dummy", 1, "hamlib dummy"},
      {"NET rigctl", 2, "NET rigctl"},
      {"1,/dev/ttyUSB0,4800", 1, "Dummy on /dev/ttyUSB0"},
      {"rigctld", 2, "rigctld at 127.0.0.1:4532"},
      {"rigctld,::1:7356", 2, "rigctld at [::1]:7356"},
      {"99999", 0, "SKYRX_RIG: hamlib has no rig model 99999 (rigctl -l lists them)"},
      {"Rig of dreams", 0,
       "SKYRX_RIG: hamlib has no rig model named \"Rig of dreams\" (rigctl -l lists them)"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto setting = host::ParseRig(c.Text, error);
    ASSERT_TRUE(setting) << c.Text << error;
    const auto model = host::ResolveRig(*setting, false, error);
    if (c.Number == 0) {
      EXPECT_FALSE(model) << c.Text;
      EXPECT_EQ(error, c.Said) << c.Text;
      continue;
    }
    ASSERT_TRUE(model) << c.Text << ": " << error;
    EXPECT_EQ(model->Number, c.Number) << c.Text;
    EXPECT_EQ(model->Name, c.Said) << c.Text;
  }
  std::string error;
  EXPECT_FALSE(host::ResolveRig({}, false, error));
  EXPECT_EQ(error, "");
}

TEST(RigTest, TuningSetsUpperSidebandTheDialAndThePassbandAndReadsThemBack) {
  NEED_HAMLIB_PROGRAMS();
  DummyRig dummy;
  ASSERT_TRUE(dummy.Running());
  EXPECT_EQ(dummy.Read(), (Lines{"145000000", "FM", "15000"}));  // the dummy as it starts
  StderrFile errors;
  {
    host::Rig rig(NetworkRig(dummy.Port()));
    rig.Tune({7878100, "DWD Surface pressure analysis at 04:02 UTC"});
  }  // the rig finishes the tuning in hand as it goes
  EXPECT_EQ(dummy.Read(), (Lines{"7878100", "USB", "2400"}));
  EXPECT_EQ(errors.Text(), "");
}

TEST(RigTest, ARigThatKeepsItsModeIsOneLineNamingWhatItHas) {
  NEED_HAMLIB_PROGRAMS();
  DummyRig dummy;
  ASSERT_TRUE(dummy.Running());
  station_test::ModeIgnoringRig deaf(dummy.Port());
  StderrFile errors;
  {
    host::Rig rig(NetworkRig(deaf.Port()));
    rig.Tune({7878100, "DWD Surface pressure analysis at 04:02 UTC"});
  }
  EXPECT_EQ(dummy.Read(), (Lines{"7878100", "FM", "15000"}));
  EXPECT_EQ(errors.Text(),
            "rig: DWD Surface pressure analysis at 04:02 UTC: rigctld at 127.0.0.1:" +
                std::to_string(deaf.Port()) +
                " was asked for 7878.100 kHz USB 2400 Hz and has 7878.100 kHz FM "
                "15000 Hz instead\n");
}

TEST(RigTest, ARigThatIsNotThereOrGoesAwayIsOneLineAndIsTriedAgainAtTheNextTuning) {
  NEED_HAMLIB_PROGRAMS();
  const int port = station_test::FreePort();
  const std::string name = "rigctld at 127.0.0.1:" + std::to_string(port);
  StderrFile errors;
  host::Rig rig(NetworkRig(port));
  rig.Tune({7878100, "A"});
  EXPECT_TRUE(errors.WaitFor("\n", 20)) << "no line for a rig that is not there";
  EXPECT_EQ(errors.Text(),
            "rig: A: cannot open " + name + ": IO error; tried again at the next entry\n");
  {
    DummyRig dummy(port);
    ASSERT_TRUE(dummy.Running());
    rig.Tune({3853100, "B"});
    const Lines tuned = {"3853100", "USB", "2400"};
    EXPECT_EQ(dummy.ReadOnceItHolds(tuned, 5), tuned);
  }  // it goes away
  rig.Tune({10098900, "C"});
  EXPECT_TRUE(errors.WaitFor("rig: C: ", 30)) << errors.Text();
  DummyRig back(port);
  ASSERT_TRUE(back.Running());
  rig.Tune({4608100, "D"});
  const Lines tuned = {"4608100", "USB", "2400"};
  EXPECT_EQ(back.ReadOnceItHolds(tuned, 5), tuned);
  const std::string said = errors.Text();
  EXPECT_EQ(Count(said, "\n"), 2) << said;
  EXPECT_EQ(Count(said, "rig: "), 2) << said;
  EXPECT_EQ(Count(said, "rig: C: "), 1) << said;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// hamlib keeps its list of rigs, and what it allocates opening one, until the
// program ends; the sanitizer build's leak check is for the machine's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libhamlib.so\n";
}
#endif
