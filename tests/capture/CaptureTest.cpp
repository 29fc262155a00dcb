// The capture procedures on the assembled machine: port order, the block's
// address, the interrupt handler, and the start-up checks with their messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/Capture.h"
#include "common/ReceiverConfig.h"
#include "platform/pc/Cpu.h"
#include "tests/capture/Stubs.h"
#include "tests/capture/TestMachine.h"
#include "tests/support/RunCaptured.h"

namespace {

using capture_test::PatternSource;
using testing_support::RunCaptured;

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { Install({}); }
  void TearDown() override { pc::RemoveMachine(); }

  void Install(const pc::CardWiring& card) {
    capture_test::ResetStubs();
    capture_test::DefaultConfig();
    source_ = &capture_test::InstallTestMachine(card);
    SelectDmaChannel();
    DeriveDspPorts(Config.CardBasePort);
    for (FarPointer& buffer : CaptureBuffer) {
      buffer = GetDmaMem(CaptureBufferSize);
      std::memset(FarBytes(buffer), 128, CaptureBufferSize);
    }
  }
  pc::Machine& M() { return pc::TheMachine(); }

  PatternSource* source_ = nullptr;
  ReceiveState state_{};
};

// Whether the block in the buffer holds the tape's samples from the first one
// after its start, and nothing past its 4972 bytes.
bool HoldsOneBlockOfTheTape(const std::uint8_t* bytes) {
  std::uint64_t at = 0;
  while (at < 251 &&
         (PatternSource::Sample(at) != bytes[0] || PatternSource::Sample(at + 1) != bytes[1]))
    ++at;
  for (int i = 0; i < BlockSamples; ++i)
    if (bytes[i] != PatternSource::Sample(at + i)) return false;
  return bytes[BlockSamples] == 128;
}

TEST_F(CaptureTest, StartCaptureBlockWritesThePortsInOrderForChannelOne) {
  ResetDsp(0x220);
  SpeakerOff();
  FillBuffer = {0x1FFF, 0x0020};  // physical 0x20010: page 2, address 0x0010
  capture_test::PortLog log(M());
  StartCaptureBlock();
  EXPECT_EQ(log.All().front(), "R 21 B8");
  EXPECT_EQ(log.Writes(),
            (std::vector<std::string>{"W 21 98",                        // unmask line 5
                                      "W 22C 40", "W 22C 9C",           // time constant 156
                                      "W 0A 05", "W 0C 00", "W 0B 45",  // mask, flip-flop, mode
                                      "W 02 10", "W 02 00", "W 83 02",  // address, page
                                      "W 03 6B", "W 03 13", "W 0A 01",  // count 4971, unmask
                                      "W 22C 24", "W 22C 6B", "W 22C 13"}));  // record 4972 bytes
  // Every DSP byte is followed by its wait on the busy bit.
  for (std::size_t i = 0; i + 1 < log.All().size(); ++i) {
    if (log.All()[i].rfind("W 22C", 0) == 0) {
      EXPECT_EQ(log.All()[i + 1].substr(0, 5), "R 22C");
    }
  }
  WaitForCaptureDone(state_);
}

TEST_F(CaptureTest, TheHandlerRunsOncePerBlockAndLeavesVectorAndMaskAsTheyWere) {
  ResetDsp(0x220);
  SpeakerOff();
  const FarPointer system_vector = M().cpu().Vector(8 + 5);
  const std::uint8_t system_mask = InPort(0x21);
  capture_test::PortLog log(M());
  auto handler_runs = [&] {  // only the handler reads the card's base + 0xF
    int runs = 0;
    for (const std::string& entry : log.All()) runs += entry.rfind("R 22F", 0) == 0;
    return runs;
  };
  for (int block = 0; block < 3; ++block) {
    FillBuffer = CaptureBuffer[block % 2];
    const std::uint64_t started = MachineMicroseconds();
    StartCaptureBlock();
    EXPECT_EQ(SoundCard.CaptureDone, 0);
    EXPECT_EQ(M().cpu().Vector(8 + 5), HandlerAddress(CaptureInterruptHandler));
    EXPECT_EQ(InPort(0x21), system_mask & ~0x20);
    WaitForCaptureDone(state_);
    // 4972 samples at 10000 a second, and the DSP's bytes before them.
    EXPECT_NEAR(static_cast<double>(MachineMicroseconds() - started), 497200, 100);
    EXPECT_EQ(handler_runs(), block + 1);
    EXPECT_EQ(M().cpu().Vector(8 + 5), system_vector);
    EXPECT_EQ(InPort(0x21), system_mask);
    EXPECT_TRUE(HoldsOneBlockOfTheTape(FarBytes(FillBuffer))) << block;
  }

  // A further interrupt from the card meets a masked line, and then the system's handler.
  OutPort(0x0A, 0x05);
  OutPort(0x0C, 0);
  OutPort(0x0B, 0x45);
  OutPort(0x02, 0);
  OutPort(0x02, 0);
  OutPort(0x83, 3);
  OutPort(0x03, 9);
  OutPort(0x03, 0);
  OutPort(0x0A, 0x01);
  WriteDspByte(0x24);
  WriteDspByte(9);
  WriteDspByte(0);
  M().WaitUntil(M().clock().Now() + pc::kSecond);
  EXPECT_EQ(SoundCard.CaptureDone, 1);
  OutPort(0x21, system_mask & ~0x20);
  M().WaitUntil(M().clock().Now() + pc::kSecond);
  EXPECT_EQ(SoundCard.CaptureDone, 1);
  EXPECT_EQ(handler_runs(), 3);
}

TEST_F(CaptureTest, UnclaimedPortsReadFFSoACardAtAnotherBaseIsNotFound) {
  EXPECT_EQ(InPort(0x24E), 0xFF);
  EXPECT_EQ(InPort(0x24A), 0xFF);
  EXPECT_EQ(InPort(0x22F), 0xFF);  // not decoded by the card
  EXPECT_EQ(InPort(0x22E) & 0x80, 0);
  const auto outcome = RunCaptured([] {
    ResetDsp(0x240);
    std::printf("returned\n");
  });
  EXPECT_EQ(outcome.Output, "Sound card not found at base port $240\n");
  EXPECT_EQ(outcome.Status, 1);
}

// The pulse on the reset line lasts the 1 ms pause, long enough for the DSP
// (which ignores one shorter than 3 us); its answer comes 100 us after.
TEST_F(CaptureTest, ResetFindsTheCardAtItsBaseWithinAMillisecondAndAHalf) {
  const auto outcome = RunCaptured([] {
    const std::uint64_t started = MachineMicroseconds();
    ResetDsp(0x220);
    std::printf("found in %s 1.5 ms, graphics closed %d\n",
                MachineMicroseconds() - started < 1500 ? "under" : "over",
                capture_test::Stubs().GraphicsClosed);
    std::exit(0);
  });
  EXPECT_EQ(outcome.Output, "found in under 1.5 ms, graphics closed 0\n");
  EXPECT_EQ(outcome.Status, 0);
}

// Each channel the receiver accepts records through the 8237 of a card wired
// to it: the right mask, mode, address, page and count ports, or no block.
TEST_F(CaptureTest, EveryAcceptedDmaChannelRecordsABlockThroughThe8237) {
  for (std::uint8_t channel : {0, 1, 3}) {
    SCOPED_TRACE(testing::Message() << "channel " << int{channel});
    pc::RemoveMachine();
    Install({0x220, 5, channel});
    Config.DmaChannel = channel;
    SelectDmaChannel();
    ResetDsp(0x220);
    SpeakerOff();
    FillBuffer = CaptureBuffer[1];
    const auto outcome = RunCaptured([this] {
      StartCaptureBlock();
      WaitForCaptureDone(state_);
      std::printf("%s\n", HoldsOneBlockOfTheTape(FarBytes(FillBuffer)) ? "block" : "no block");
      std::exit(0);
    });
    EXPECT_EQ(outcome.Output, "block\n");
    EXPECT_EQ(outcome.Status, 0);
  }
}

TEST_F(CaptureTest, SelectDmaChannelRefusesOtherChannelsWithTheTwoLines) {
  for (std::uint8_t channel : {2, 4, 255}) {
    const auto outcome = RunCaptured([channel] {
      Config.DmaChannel = channel;
      SelectDmaChannel();
    });
    EXPECT_EQ(outcome.Output,
              "Incorrect DMA channel in configuration file\nDMA channel must be 0, 1, or 3\n");
    EXPECT_EQ(outcome.Status, 1);
  }
}

TEST_F(CaptureTest, SelectIrqLineRefusesTheTimerTheKeyboardAndLinesAboveSeven) {
  for (std::uint8_t line = 0; line < 20; ++line) {
    const auto outcome = RunCaptured([line] {
      Config.CardIrq = line;
      SelectIrqLine();
      std::exit(0);
    });
    if (line >= 2 && line <= 7) {
      EXPECT_EQ(outcome.Status, 0) << int{line};
      EXPECT_EQ(outcome.Output, "");
    } else {
      EXPECT_EQ(outcome.Status, 1) << int{line};
      EXPECT_EQ(outcome.Output, "Incorrect IRQ in configuration file\nIRQ must be 2 to 7\n");
    }
  }
}

struct NoInterruptCase {
  const char* Name;
  bool ClockStoppedFirst;  // as the exit command waits: after the line clock stopped
  const char* Report;
};

// A card on another line never announces its block. Whether the line clock
// runs or has been stopped already, the receiver ends with the machine as it
// found it: the standard rate, the vector and the line, and the time of day
// corrected exactly once.
TEST_F(CaptureTest, ACardOnAnotherLineEndsTheReceiverAfterTwoSecondsWithTheTimerRestored) {
  const NoInterruptCase cases[] = {
      {"clock running", false,
       "after 2.0 s: divisors 59659 0, vector restored, line masked, graphics closed 1\n"
       "tick count: corrected while the block was awaited\n"},
      {"clock stopped", true,
       "after 2.0 s: divisors 59659 0 0, vector restored, line masked, graphics closed 1\n"
       "tick count: corrected before the block only\n"},
  };
  for (const NoInterruptCase& c : cases) {
    SCOPED_TRACE(c.Name);
    pc::RemoveMachine();
    Install({0x220, 7, 1});  // the card raises line 7; the configuration says 5
    const auto outcome = RunCaptured([&c] {
      static ReceiveState State{};
      static FarPointer SystemVector = pc::TheMachine().cpu().Vector(13);
      static std::uint64_t Started = 0;
      static std::uint32_t CountBeforeBlock = 0;
      static capture_test::PortLog Log(pc::TheMachine());
      ResetDsp(0x220);
      SpeakerOff();
      WriteTickCount(1000);
      StartLineClock(State);
      pc::TheMachine().WaitUntil(pc::TheMachine().clock().Now() + 10 * pc::kSecond);
      if (c.ClockStoppedFirst) StopLineClock(State);
      CountBeforeBlock = ReadTickCount();
      FillBuffer = CaptureBuffer[0];
      Started = MachineMicroseconds();
      StartCaptureBlock();
      std::atexit([] {
        std::printf("after %.1f s: divisors",
                    static_cast<double>(MachineMicroseconds() - Started) / 1e6);
        for (std::uint16_t divisor : Log.TimerDivisors()) std::printf(" %u", divisor);
        std::printf(", vector %s, line %s, graphics closed %d\n",
                    pc::TheMachine().cpu().Vector(13) == SystemVector ? "restored" : "hooked",
                    (InPort(0x21) & 0x20) ? "masked" : "open",
                    capture_test::Stubs().GraphicsClosed);
        // Two seconds at the standard rate add 36 ticks; a correction of the
        // twelve seconds since the clock started takes about 20 back.
        std::printf("tick count: %s\n", ReadTickCount() < CountBeforeBlock + 30
                                            ? "corrected while the block was awaited"
                                            : "corrected before the block only");
      });
      WaitForCaptureDone(State);
    });
    EXPECT_EQ(outcome.Output,
              std::string("No interrupt from the sound card on IRQ 5\n") + c.Report);
    EXPECT_EQ(outcome.Status, 1);
  }
}

}  // namespace
