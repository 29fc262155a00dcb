// The receive loop end to end on a recording in fast mode, with the display
// and the demodulator stubbed: which line draws which row.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "capture/Capture.h"
#include "common/ReceiverConfig.h"
#include "platform/host/KeyScript.h"
#include "platform/host/Settings.h"
#include "platform/host/audio/Audio.h"
#include "platform/pc/Chipset.h"
#include "receiver/ReceiveLoop.h"
#include "tests/capture/Stubs.h"
#include "tests/support/RunCaptured.h"

namespace {

using capture_test::Stubs;

// The one host part these runs need: the keys of SKYRX_KEYS.
struct KeysOnly final : pc::HostAttachment {
  std::unique_ptr<host::KeyScript> Typist;
};

// Switches the machine on as the program's boot does, without a window, and
// runs the receiver's start-up from the DSP on; returns only through exit.
[[noreturn]] void RunReceiver(const std::map<std::string, std::string>& environment) {
  static std::map<std::string, std::string> variables;
  variables = environment;
  std::string error;
  const auto settings = host::ReadMachineSettings(error, [](const char* name) -> const char* {
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  });
  if (!settings) {
    std::printf("%s\n", error.c_str());
    std::exit(2);
  }
  pc::InstallMachine(std::make_unique<pc::Machine>(settings->Clock, settings->Memory));
  pc::Machine& machine = pc::TheMachine();
  auto input = host::OpenAudioSource(*settings, machine.clock(), error);
  if (!input) {
    std::printf("%s\n", error.c_str());
    std::exit(2);
  }
  pc::InstallChipset(machine, {0x220, 5, 1}, std::move(input));
  auto parts = std::make_unique<KeysOnly>();
  parts->Typist = std::make_unique<host::KeyScript>(machine, settings->Keys, true);
  machine.AddDevice(parts->Typist.get());
  machine.AttachHost(std::move(parts));

  capture_test::DefaultConfig();
  SelectDmaChannel();
  SelectIrqLine();
  DeriveDspPorts(Config.CardBasePort);
  for (FarPointer& buffer : CaptureBuffer) {
    buffer = GetDmaMem(CaptureBufferSize);
    std::memset(FarBytes(buffer), 128, CaptureBufferSize);
  }
  ResetDsp(Config.CardBasePort);
  SpeakerOff();
  ReceiveLoop();
}

class ReceiveLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { capture_test::ResetStubs(); }
  void Sox(const std::string& arguments) {
    ASSERT_EQ(std::system(("sox -q " + arguments).c_str()), 0);
  }
  testing_support::ScratchDirectory scratch_;
};

TEST_F(ReceiveLoopTest, LinesPairIntoRowsThatRunFromOneTo479AndWrap) {
  Sox("-n -r 11025 -c 1 tone.wav synth 490 sine 1900");
  const auto outcome = testing_support::RunCaptured([] {
    Stubs().OnKey = [](ReceiveState& State, std::uint8_t Key) {
      if (Key != 27) return;
      StopLineClock(State);
      const auto& lines = Stubs().Lines;
      std::printf("lines %zu, grid drawn %d\n", lines.size(), Stubs().GridDrawings);
      for (std::size_t n : {1, 2, 3, 4, 957, 958, 959, 960, 962}) {
        const auto& line = lines[n - 1];
        if (line.LinePhase == 0)
          std::printf("line %zu draws nothing\n", n);
        else
          std::printf("line %zu draws row %d\n", n, line.Row);
      }
      std::map<std::int64_t, int> spacing;
      for (std::size_t n = 1; n < lines.size(); ++n)
        ++spacing[std::int64_t{lines[n].LineMark} - lines[n - 1].LineMark];
      for (auto [ticks, count] : spacing)
        std::printf("%lld ticks apart: %d\n", (long long)ticks, count);
      std::exit(0);
    };
    RunReceiver({{"SKYRX_AUDIO", "tone.wav"}, {"SKYRX_CLOCK", "fast"}, {"SKYRX_DISPLAY", "none"}});
  });
  EXPECT_EQ(outcome.Status, 0) << outcome.Output;
  // 490 s of recording at 10 ticks of 59659 a line (0.49999917 s): 979 lines and the
  // one the recording ended in.
  EXPECT_EQ(outcome.Output,
            "lines 980, grid drawn 1\n"
            "line 1 draws nothing\n"
            "line 2 draws row 1\n"
            "line 3 draws nothing\n"
            "line 4 draws row 2\n"
            "line 957 draws nothing\n"
            "line 958 draws row 479\n"
            "line 959 draws nothing\n"
            "line 960 draws row 1\n"
            "line 962 draws row 2\n"
            "10 ticks apart: 979\n");
}

}  // namespace
