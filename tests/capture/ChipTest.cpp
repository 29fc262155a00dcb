// The chips on their own, wired to stub neighbours, with virtual time moved
// explicitly; and the BIOS tick count through the assembled machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/dos/Services.h"
#include "platform/pc/Bios.h"
#include "platform/pc/BiosDataArea.h"
#include "platform/pc/Dma8237.h"
#include "platform/pc/Pc.h"
#include "platform/pc/Pic8259.h"
#include "platform/pc/Pit8254.h"
#include "platform/pc/SoundCardDsp.h"
#include "tests/capture/TestMachine.h"

namespace {

using pc::kMicrosecond;
using pc::kMillisecond;
using pc::kSecond;
using pc::Nanos;

TEST(Pic8259Test, ServesByPriorityHoldsLowerLinesUntilEndOfInterruptAndKeepsMaskedOnesWaiting) {
  pc::Pic8259 pic;
  pic.WriteMask(0x00);
  pic.Raise(5);
  pic.Raise(3);
  EXPECT_EQ(pic.Acknowledge(), 8 + 3);
  EXPECT_EQ(pic.Acknowledge(), -1);  // line 3 in service holds off line 5
  pic.WriteCommand(0x20);
  EXPECT_EQ(pic.Acknowledge(), 8 + 5);
  pic.WriteCommand(0x20);
  EXPECT_EQ(pic.InServiceRegister(), 0);

  pic.WriteMask(0x20);
  pic.Raise(5);
  EXPECT_EQ(pic.Acknowledge(), -1);
  EXPECT_EQ(pic.RequestRegister(), 0x20);  // the edge is latched while masked
  pic.WriteMask(0x00);
  EXPECT_EQ(pic.Acknowledge(), 8 + 5);

  pic.Raise(9);  // not a line of the master chip
  pic.WriteCommand(0x20);
  EXPECT_EQ(pic.Acknowledge(), -1);
  EXPECT_EQ(pc::Pic8259().ReadMask(), pc::Pic8259::kBiosMask);
}

// Ticks expected after `nanos` at `divisor` input clocks a tick.
std::uint64_t ExpectedTicks(Nanos nanos, std::uint32_t divisor) {
  // Multiplying before dividing keeps the fraction of a tick until the end, and 128 bits hold the
  // product, which would outgrow a signed 64-bit number after about two hours of nanoseconds. For
  // 10 s at 65536, 11931820 input clocks / 65536 gives 182 whole ticks.
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(nanos) * 1193182 / 1000000000 /
                                    divisor);
}

// The counts that TakeTicks hands out are added up and compared with the ideal count at every
// step, so a rounding error that builds up is caught where it first costs a tick.
TEST(Pit8254Test, CountsTicksFromTheDivisorForEveryDivisor) {
  for (std::uint32_t written : {0u, 65535u, 59876u, 59659u, 59000u, 1193u, 100u, 2u, 1u}) {
    SCOPED_TRACE(written);
    // A counter of 16 bits cannot hold 65536, so a written 0 stands for it and gives the longest
    // period.
    const std::uint32_t divisor = written == 0 ? 65536 : written;
    pc::Pit8254 pit(0);
    int raised = 0;
    pit.ConnectOutput([&] { ++raised; });
    // Command 0x36 selects counter 0 with the low byte first, then the high one: 59659 is E90Bh
    // and goes out as 0B, E9.
    pit.WriteCommand(0x36);
    pit.WriteCounter(written & 0xFF);
    pit.WriteCounter(written >> 8);
    EXPECT_EQ(pit.Divisor(), divisor);
    std::uint64_t taken = 0;
    // Odd steps, so no step lands on a tick by luck; nothing may be lost or doubled.
    for (Nanos t = 0; t <= 3 * kSecond; t += 7 * kMillisecond + 13) {
      pit.RunUntil(t);
      taken += pit.TakeTicks();
      ASSERT_EQ(taken, ExpectedTicks(t, divisor)) << t;
    }
    // Edges are not compared with ticks, as fast ticks share one edge; it is enough that the
    // output is driven at all.
    EXPECT_GT(raised, 0);
  }
}

// The callback notes `now`, so `now` has to be moved to the next event before RunUntil is called;
// otherwise each edge would carry the time of the one before. Taking the ticks in each turn leaves
// none of the slow ones for the count of fast ticks at the end.
TEST(Pit8254Test, SignalsEachTickAtItsTimeAndFastTicksTogether) {
  pc::Pit8254 pit(0);
  std::vector<Nanos> edges;
  Nanos now = 0;
  pit.ConnectOutput([&] { edges.push_back(now); });
  for (int i = 0; i < 3; ++i) {
    now = pit.NextEventTime();
    pit.RunUntil(now);
    pit.TakeTicks();
  }
  // k x 65536 / 1193182 s, rounded up to the nanosecond.
  EXPECT_EQ(edges, (std::vector<Nanos>{54925402, 109850803, 164776204}));

  // With a divisor of 1 a tick lasts about 838 ns, far less than the shortest spacing of
  // interrupts. The next edge therefore waits for that spacing, and TakeTicks then gives all the
  // ticks gathered meanwhile.
  pit.WriteCommand(0x36);
  pit.WriteCounter(1);
  pit.WriteCounter(0);
  now = pit.NextEventTime();
  EXPECT_GE(now - edges.back(), pc::Pit8254::kShortestInterruptSpacing);
  pit.RunUntil(now);
  EXPECT_GT(pit.TakeTicks(), 100u);  // a hundred microseconds of ticks at once
}

TEST(Pit8254Test, ANewDivisorStartsANewPeriodAtOnce) {
  pc::Pit8254 pit(0);
  pit.RunUntil(30 * kMillisecond);  // halfway through a standard tick: it is lost
  pit.WriteCommand(0x36);
  pit.WriteCounter(59659 & 0xFF);
  pit.WriteCounter(59659 >> 8);
  const Nanos first = pit.NextEventTime();
  EXPECT_EQ(first, 30 * kMillisecond + 49999917);  // 59659 / 1193182 s later, rounded up
  // The old period would have ticked at 54.9 ms, well before this moment at about 80 ms. A count
  // of 0 one nanosecond early thus shows that the old period is gone as well as that the new one
  // is not rounded down.
  pit.RunUntil(first - 1);
  EXPECT_EQ(pit.TotalTicks(), 0u);
  pit.RunUntil(first);
  EXPECT_EQ(pit.TotalTicks(), 1u);
}

// Only the low byte is written after the control word, so counting never starts. Ten seconds at
// the standard rate would otherwise have given 182 ticks, and with no event due the counter must
// answer kNever.
TEST(Pit8254Test, TheControlWordHoldsTheCountUntilTheDivisorIsComplete) {
  pc::Pit8254 pit(0);
  pit.WriteCommand(0x36);
  pit.WriteCounter(0x10);
  pit.RunUntil(10 * kSecond);
  EXPECT_EQ(pit.TotalTicks(), 0u);
  EXPECT_EQ(pit.NextEventTime(), pc::kNever);
}

// Four ticks reach the last count of the day, kTicksPerDay - 1, and leave the flag alone. Ten more
// pass the limit, and the excess is kept: -1 + 10 = 9, not 0.
TEST(BiosTest, TheTickCountRollsOverAtADaysTicksAndSetsTheMidnightFlag) {
  pc::Memory memory;
  memory.Write32(pc::kTickCountAddress, pc::kTicksPerDay - 5);
  pc::Bios::AdvanceTickCount(memory, 4);
  EXPECT_EQ(memory.Read32(pc::kTickCountAddress), pc::kTicksPerDay - 1);
  EXPECT_EQ(memory.Read8(pc::kMidnightFlagAddress), 0);
  pc::Bios::AdvanceTickCount(memory, 10);
  EXPECT_EQ(memory.Read32(pc::kTickCountAddress), 9u);
  EXPECT_EQ(memory.Read8(pc::kMidnightFlagAddress), 1);
}

// The machine is a single global one, so each test installs its own and this removes it, even
// after a failed assertion.
class ChipsetTest : public ::testing::Test {
 protected:
  void TearDown() override { pc::RemoveMachine(); }
};

TEST_F(ChipsetTest, TheTimerInterruptAdvancesTheTickCountOnlyWhileInterruptsAreOn) {
  capture_test::InstallTestMachine();
  pc::Machine& machine = pc::TheMachine();
  machine.WaitUntil(10 * kSecond);
  EXPECT_EQ(machine.memory().Read32(pc::kTickCountAddress), ExpectedTicks(10 * kSecond, 65536));

  DisableInterrupts();
  machine.WaitUntil(11 * kSecond);
  EXPECT_EQ(machine.memory().Read32(pc::kTickCountAddress), ExpectedTicks(10 * kSecond, 65536));
  // The count goes from 182 to 200 inside this call: the ticks of the second spent with interrupts
  // off are delivered together. The latched request is just one edge, so the 18 ticks must come
  // from the timer's own count.
  EnableInterrupts();
  EXPECT_EQ(machine.memory().Read32(pc::kTickCountAddress), ExpectedTicks(11 * kSecond, 65536));
}

TEST_F(ChipsetTest, ADivisorOfOneCostsNoMoreIdleTurnsThanTheCoalescingAllows) {
  capture_test::InstallTestMachine();
  pc::Machine& machine = pc::TheMachine();
  OutPort(0x43, 0x36);
  OutPort(0x40, 1);
  OutPort(0x40, 0);
  const Nanos from = machine.clock().Now();
  const std::uint32_t before = machine.memory().Read32(pc::kTickCountAddress);
  // Turns are counted because Idle moves on to the next event. If every tick were an event, this
  // second would need more than a million turns.
  int turns = 0;
  while (machine.clock().Now() < from + kSecond) {
    machine.Idle();
    ++turns;
  }
  EXPECT_LE(turns, kSecond / pc::Pit8254::kShortestInterruptSpacing + 1);
  const std::uint32_t ticks = machine.memory().Read32(pc::kTickCountAddress) - before;
  // The last turn may end beyond the full second, so the tolerance grows by the ticks of that
  // overshoot; the 2 covers the partial ticks at both ends.
  EXPECT_NEAR(ticks, 1193182, 1193182 * (machine.clock().Now() - from - kSecond) / kSecond + 2);
}

TEST_F(ChipsetTest, TheMidnightRollOverReachesTheDosDate) {
  capture_test::InstallTestMachine();
  pc::Machine& machine = pc::TheMachine();
  // One second before the end of the year, so that day, month and year all have to carry when the
  // wait crosses midnight.
  dos::SetDateAndTime(2026, 12, 31, 23, 59, 59);
  machine.WaitUntil(machine.clock().Now() + 2 * kSecond);
  const dos::Date date = dos::GetDate();
  EXPECT_EQ(date.Year, 2027);
  EXPECT_EQ(date.Month, 1);
  EXPECT_EQ(date.Day, 1);
  EXPECT_EQ(dos::GetTime().Hour, 0);
}

TEST(Dma8237Test, CountsTheAddressWithinItsPageAndMasksTheChannelAtTerminalCount) {
  pc::Memory memory;
  pc::Dma8237 dma(memory);
  // The channel is masked (bit 2 set, channel 1) while it is programmed, and the flip-flop is
  // cleared so that the next byte counts as a low one. Address FFF0h in page 2 is physical 2FFF0h,
  // 16 bytes before the page ends.
  dma.WriteSingleMask(0x05);
  dma.ClearFlipFlop();
  dma.WriteMode(0x45);
  dma.WriteAddress(1, 0xF0);
  dma.WriteAddress(1, 0xFF);
  dma.WritePage(1, 2);
  dma.WriteCount(1, 31);
  dma.WriteCount(1, 0);
  EXPECT_EQ(dma.DeviceToMemory(1, nullptr, 0).Transferred, 0u);
  std::vector<std::uint8_t> bytes(40);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  EXPECT_EQ(dma.DeviceToMemory(1, bytes.data(), 4).Transferred, 0u);  // still masked
  dma.WriteSingleMask(0x01);
  auto result = dma.DeviceToMemory(1, bytes.data(), 10);
  EXPECT_EQ(result.Transferred, 10u);
  EXPECT_FALSE(result.TerminalCount);
  // Ten of the 32 bytes are gone, so 22 of these 30 are taken and the last 8 are refused. Reaching
  // the terminal count masks the channel again, and it sets bit 1 of the status for channel 1.
  result = dma.DeviceToMemory(1, bytes.data() + 10, 30);
  EXPECT_EQ(result.Transferred, 22u);  // count 31 is 32 bytes
  EXPECT_TRUE(result.TerminalCount);
  EXPECT_TRUE(dma.Masked(1));
  EXPECT_EQ(dma.ReadStatus() & 0x0F, 0x02);
  EXPECT_EQ(dma.ReadStatus() & 0x0F, 0x00);  // reading the status clears it
  // The first 16 bytes end the page; the rest wrap to its start, not into page 3.
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(memory.Read8(0x2FFF0 + i), i + 1);
  // Byte i holds i + 1, so the 17th byte has to be at the page's first address. The page register
  // takes no carry: FFF0h + 32 leaves 0010h in the address and page 2 unchanged.
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(memory.Read8(0x20000 + i), i + 17);
  EXPECT_EQ(memory.Read8(0x30000), 0);
  EXPECT_EQ(dma.CurrentAddress(1), 0x0010);
}

TEST(Dma8237Test, ReadsBackAddressAndCountThroughTheFlipFlop) {
  pc::Memory memory;
  pc::Dma8237 dma(memory);
  dma.ClearFlipFlop();
  dma.WriteAddress(3, 0x34);
  dma.WriteAddress(3, 0x12);
  // Reads go through the same flip-flop as writes, so it is cleared again to make the low byte,
  // 34h, come first.
  dma.ClearFlipFlop();
  EXPECT_EQ(dma.ReadAddress(3), 0x34);
  EXPECT_EQ(dma.ReadAddress(3), 0x12);
}

// A DSP with a counter on its interrupt line and a DMA channel that takes everything.
struct DspBench {
  // The callbacks hold `this`, so a bench must stay where it was built for as long as its DSP
  // lives.
  explicit DspBench(std::uint16_t base = 0x220) {
    auto input = std::make_unique<capture_test::PatternSource>();
    source = input.get();
    pc::SoundCardDsp::Lines lines;
    lines.RaiseIrq = [this] { irq_times.push_back(now); };
    lines.Dma = [this](const std::uint8_t* bytes, std::size_t n) {
      received.insert(received.end(), bytes, bytes + n);
      // Claiming all n bytes means the DMA side never cuts a block short; the length given to the
      // DSP alone ends it.
      return n;
    };
    lines.RecordingEnded = [this](Nanos when) { ended.push_back(when); };
    lines.Heard = [this](const pc::SoundCardDsp::HeardSpan& span) {
      // The number of interrupts so far is stored with each span, which lets a test check whether
      // the listener or the interrupt came first.
      heard.push_back({span.First,
                       {span.Samples, span.Samples + span.Count},
                       span.BlockStart,
                       span.BlockEnd,
                       irq_times.size()});
    };
    dsp = std::make_unique<pc::SoundCardDsp>(base, std::move(input), std::move(lines));
  }
  // `now` is set before the DSP runs, so interrupts raised on the way are stamped with the step's
  // end, t. A test that wants an exact interrupt time must step to exactly that time.
  void At(Nanos t) {
    now = t;
    dsp->RunUntil(t);
  }
  // The bytes are written at one moment, without polling the busy bit or moving time.
  void Command(std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) dsp->WriteCommand(byte);
  }

  // Not owned: the DSP holds the source, and this pointer is good only while `dsp` lives.
  capture_test::PatternSource* source;
  std::unique_ptr<pc::SoundCardDsp> dsp;
  Nanos now = 0;
  std::vector<Nanos> irq_times;
  std::vector<Nanos> ended;
  std::vector<std::uint8_t> received;
  struct Heard {
    std::uint64_t First;
    std::vector<std::uint8_t> Samples;
    bool BlockStart, BlockEnd;
    std::size_t InterruptsBefore;
  };
  std::vector<Heard> heard;
};

TEST(SoundCardDspTest, AnswersResetWithAAAfterAHundredMicroseconds) {
  DspBench bench;
  bench.At(1 * kMillisecond);
  bench.dsp->WriteReset(1);
  bench.At(2 * kMillisecond);
  EXPECT_EQ(bench.dsp->ReadWriteStatus() & 0x80, 0x80);  // busy while held in reset
  bench.dsp->WriteReset(0);
  // The 100 us run from the release of the reset line, not from its rise a millisecond earlier.
  EXPECT_EQ(bench.dsp->NextEventTime(), 2 * kMillisecond + 100 * kMicrosecond);
  bench.At(2 * kMillisecond + 99 * kMicrosecond);
  EXPECT_EQ(bench.dsp->ReadStatus() & 0x80, 0);
  bench.At(2 * kMillisecond + 100 * kMicrosecond);
  EXPECT_EQ(bench.dsp->ReadStatus() & 0x80, 0x80);
  EXPECT_EQ(bench.dsp->ReadData(), 0xAA);
  // Reading the answer uses it up, so the data-ready bit drops.
  EXPECT_EQ(bench.dsp->ReadStatus() & 0x80, 0);
  bench.Command({0xD3});
  EXPECT_EQ(bench.dsp->ReadWriteStatus() & 0x80, 0x80);
  bench.At(bench.now + pc::SoundCardDsp::kByteTime);
  EXPECT_EQ(bench.dsp->ReadWriteStatus() & 0x80, 0);
}

// A real DSP needs its reset line held for about 3 us; a shorter pulse (two
// writes with no pause between them) leaves it silent.
TEST(SoundCardDspTest, ASpikeOnTheResetLineIsNotAReset) {
  struct PulseCase {
    Nanos Length;
    bool Answered;
  };
  for (const PulseCase& c : {PulseCase{0, false}, PulseCase{2 * kMicrosecond, false},
                             PulseCase{3 * kMicrosecond, true}, PulseCase{kMillisecond, true}}) {
    SCOPED_TRACE(testing::Message() << c.Length << " ns");
    DspBench bench;
    bench.At(kMillisecond);
    bench.dsp->WriteReset(1);
    bench.At(kMillisecond + c.Length);
    bench.dsp->WriteReset(0);
    // A millisecond is ten times what the answer takes, so silence here means that the pulse was
    // refused and not that the answer is late.
    bench.At(bench.now + kMillisecond);
    EXPECT_EQ(bench.dsp->ReadStatus() & 0x80, c.Answered ? 0x80 : 0);
    EXPECT_EQ(bench.dsp->ReadData() == 0xAA, c.Answered);
  }
}

TEST(SoundCardDspTest, RecordsABlockAtTenThousandSamplesASecondAndLosesWhatComesBetweenBlocks) {
  DspBench bench;
  const Nanos start = 1 * kSecond;
  bench.At(start);
  // Time constant 156 gives 1000000 / (256 - 156) = 10000 samples a second. The length is sent as
  // one less than the count, low byte first: 136Bh = 4971 for 4972 samples, which last 497.2 ms.
  bench.Command({0x40, 156, 0x24, 0x6B, 0x13});
  EXPECT_DOUBLE_EQ(bench.source->Rate, 10000.0);
  EXPECT_EQ(bench.source->StartedAt, start);
  EXPECT_EQ(bench.dsp->NextEventTime(), start + pc::SoundCardDsp::kByteTime);  // busy
  bench.At(start + pc::SoundCardDsp::kByteTime);
  EXPECT_EQ(bench.dsp->NextEventTime(), start + 497200 * kMicrosecond);
  bench.At(start + 300 * kMillisecond);
  EXPECT_EQ(bench.received.size(), 3000u);  // written as the samples come
  bench.At(start + 497199 * kMicrosecond);
  EXPECT_TRUE(bench.irq_times.empty());
  bench.At(start + 497200 * kMicrosecond);
  ASSERT_EQ(bench.irq_times.size(), 1u);
  ASSERT_EQ(bench.received.size(), 4972u);
  for (std::size_t i = 0; i < 4972; ++i)
    ASSERT_EQ(bench.received[i], capture_test::PatternSource::Sample(i));

  // The next block starts 0.55 s after the tape: samples 4972..5499 were never taken.
  bench.received.clear();
  bench.At(start + 550 * kMillisecond);
  bench.Command({0x40, 156, 0x24, 0x6B, 0x13});
  bench.At(start + 550 * kMillisecond + 497200 * kMicrosecond);
  ASSERT_EQ(bench.irq_times.size(), 2u);
  // The source runs on between blocks: 0.55 s at 10000 a second is sample 5500, so the second
  // block ends with 10471.
  EXPECT_EQ(bench.received.front(), capture_test::PatternSource::Sample(5500));
  EXPECT_EQ(bench.received.back(), capture_test::PatternSource::Sample(5500 + 4971));
  EXPECT_EQ(bench.source->Starts, 1);  // one tape for the whole run
}

// A listener hears exactly what each block takes, in the order taken, with the
// block's first and last spans marked, the last before the interrupt.
TEST(SoundCardDspTest, TheTapHearsEverySpanABlockTakesWithItsStartAndEnd) {
  DspBench bench;
  const Nanos start = 1 * kSecond;
  bench.At(start);
  bench.Command({0x40, 156, 0x24, 0x6B, 0x13});
  // Uneven steps cut the block into spans of up to 370 samples. The last step here falls at 481
  // ms, so the block's end comes in the jump to 550 ms.
  for (Nanos t = start; t <= start + 500 * kMillisecond; t += 37 * kMillisecond) bench.At(t);
  bench.At(start + 550 * kMillisecond);
  // No time constant is sent this time; the rate set before the first block still holds.
  bench.Command({0x24, 0x6B, 0x13});
  for (Nanos t = start + 550 * kMillisecond; t <= start + 1200 * kMillisecond;
       t += 111 * kMillisecond)
    bench.At(t);
  ASSERT_EQ(bench.irq_times.size(), 2u);

  std::vector<std::uint64_t> block_firsts;
  std::uint64_t expected_index = 0;
  std::size_t samples = 0;
  for (const DspBench::Heard& span : bench.heard) {
    // The expected index may jump only where a block starts; inside a block every span has to
    // follow on from the last one.
    if (span.BlockStart) {
      block_firsts.push_back(span.First);
      expected_index = span.First;
    }
    ASSERT_EQ(span.First, expected_index);
    for (std::uint8_t sample : span.Samples)
      ASSERT_EQ(sample, capture_test::PatternSource::Sample(expected_index++));
    samples += span.Samples.size();
    EXPECT_EQ(span.InterruptsBefore, block_firsts.size() - 1) << "the tap comes first";
    if (span.BlockEnd) {
      EXPECT_EQ(expected_index - block_firsts.back(), 4972u);
    }
  }
  EXPECT_EQ(block_firsts, (std::vector<std::uint64_t>{0, 5500}));
  EXPECT_EQ(samples, 2 * 4972u);
  EXPECT_EQ(std::count_if(bench.heard.begin(), bench.heard.end(),
                          [](const DspBench::Heard& span) { return span.BlockEnd; }),
            2);
}

TEST(SoundCardDspTest, IgnoresUnknownCommandsLoggingEachOnce) {
  DspBench bench;
  testing::internal::CaptureStderr();
  // The repeated 05h must add no second line to the log. The 40h at the end shows that the ignored
  // commands swallowed no byte after them, since 200 still arrives as the time constant.
  bench.Command({0x05, 0x05, 0xE1, 0x40, 200});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "sound card: unknown DSP command 05h ignored\n"
            "sound card: DSP command E1h is not modelled; ignored\n");
  EXPECT_EQ(bench.dsp->TimeConstant(), 200);
}

TEST(SoundCardDspTest, ReportsTheEndOfTheRecordingAtItsMachineTime) {
  DspBench bench;
  bench.source->EndAt = 12345;
  bench.At(2 * kSecond);
  bench.Command({0x40, 156, 0x24, 0x6B, 0x13});
  // Sample 12345 at 100 us each lies 1.2345 s after the start. Blocks started back to back end at
  // 0.4972 s and 0.9944 s, so the recording ends inside the third.
  const Nanos end = 2 * kSecond + 12345 * 100 * kMicrosecond;
  while (bench.ended.empty()) {
    const Nanos next = bench.dsp->NextEventTime();
    // Stepping from event to event works only if the recording's end is itself an event. This
    // stops the loop if the DSP would pass the end unreported.
    ASSERT_LE(next, end);
    bench.At(next);
    if (!bench.irq_times.empty() && bench.irq_times.size() < 4 && !bench.dsp->Recording())
      bench.Command({0x24, 0x6B, 0x13});
  }
  EXPECT_EQ(bench.ended, std::vector<Nanos>{end});
}

}  // namespace
