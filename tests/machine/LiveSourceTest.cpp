// The live source on a device the test drives by hand, on a host clock it
// moves itself: the latency budget, and a lost device tried again.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/host/audio/LiveSource.h"
#include "platform/pc/Clock.h"

namespace {

class HandClock final : public pc::HostClock {
 public:
  pc::Nanos Now() const override { return now_; }
  void SleepUntil(pc::Nanos t) override { now_ = std::max(now_, t); }
  void Set(pc::Nanos t) { now_ = t; }

 private:
  pc::Nanos now_ = 1000 * pc::kSecond;
};

// A device whose deliveries the test hands over; it can be lost, and counts
// how often the source tries to open it again.
class HandDevice final : public host::CaptureDevice {
 public:
  double Rate() const override { return 48000; }
  pc::Nanos ReportedLatency() const override { return 100 * pc::kMillisecond; }
  void Start(std::shared_ptr<host::CaptureSink> sink) override { sink_ = std::move(sink); }
  void Close() override { sink_.reset(); }
  bool Lost() const override { return lost_; }
  bool Reopen() override {
    ++reopens_;
    return !lost_;
  }

  void Deliver(std::size_t count, pc::Nanos at) {
    frames_.assign(count, 0.25f);
    if (sink_) sink_->Deliver(frames_.data(), count, at);
  }
  bool lost_ = false;
  int reopens_ = 0;

 private:
  std::shared_ptr<host::CaptureSink> sink_;
  std::vector<float> frames_;
};

// Runs the source on the device for `seconds`: a delivery of 20 ms of frames
// every 20 ms, `late(t)` seconds after its frames were taken, the machine
// idling every millisecond and the card taking what its time has reached.
struct Listening {
  HandClock host;
  pc::Clock clock{pc::ClockKind::kReal, host};
  HandDevice* device = nullptr;
  std::unique_ptr<host::LiveSource> source;
  std::uint64_t fetched = 0;  // the card has taken the samples before this

  explicit Listening(std::optional<pc::Nanos> latency) {
    auto made = std::make_unique<HandDevice>();
    device = made.get();
    source = std::make_unique<host::LiveSource>(std::move(made), clock, latency);
    source->Start(10000, clock.Now());
  }

  template <typename Late>
  void For(double seconds, Late late) {
    const pc::Nanos start = host.Now();
    const pc::Nanos end = start + static_cast<pc::Nanos>(seconds * 1e9);
    pc::Nanos taken = start + 20 * pc::kMillisecond;  // the next delivery's frames end here
    pc::Nanos due = taken + static_cast<pc::Nanos>(late(taken - start) * 1e9);
    std::vector<std::uint8_t> samples;
    for (pc::Nanos t = start; t < end; t += pc::kMillisecond) {
      host.Set(t);
      while (due <= t) {
        device->Deliver(960, t);
        taken += 20 * pc::kMillisecond;
        due = std::max(due, taken + static_cast<pc::Nanos>(late(taken - start) * 1e9));
      }
      source->OnIdle(clock.Now());
      const auto due = static_cast<std::uint64_t>(clock.Now() / 100000);
      if (due > fetched) {
        samples.resize(due - fetched);
        source->Fetch(fetched, samples.size(), samples.data());
        fetched = due;
      }
    }
  }
};

// Deliveries that keep coming up to 350 ms late: the budget grows to take
// them, unless the user fixed it, and then it never does.
TEST(LiveSourceTest, ABudgetTheUserFixedNeverGrows) {
  struct Case {
    const char* Name;
    std::optional<pc::Nanos> Chosen;
    bool Grows;
  };
  for (const Case c : {Case{"chosen", 150 * pc::kMillisecond, false},
                       Case{"from the device", std::nullopt, true}}) {
    SCOPED_TRACE(c.Name);
    testing::internal::CaptureStderr();
    Listening run(c.Chosen);
    const pc::Nanos before = run.source->Latency();
    std::mt19937 random(3);
    std::uniform_real_distribution<double> late(0, 0.35);
    run.For(20, [&](pc::Nanos) { return late(random); });
    const pc::Nanos after = run.source->Latency();
    run.source.reset();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(after > before, c.Grows) << before << " ns, then " << after << "\n" << errors;
    if (c.Chosen) {
      EXPECT_EQ(after, *c.Chosen);
    }
  }
}

// A device that has gone is tried again every tenth of a second, as the line
// on stderr says, however often the machine idles meanwhile, and is taken
// back at the first try after its return.
TEST(LiveSourceTest, ALostDeviceIsTriedAtItsPace) {
  testing::internal::CaptureStderr();
  Listening run(std::nullopt);
  run.For(2, [](pc::Nanos) { return 0.005; });
  run.device->lost_ = true;
  run.For(3, [](pc::Nanos) { return 0.005; });  // idles 3000 times
  const int tries = run.device->reopens_;
  run.device->lost_ = false;
  run.For(0.15, [](pc::Nanos) { return 0.005; });
  const int tries_to_return = run.device->reopens_ - tries;
  run.source.reset();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NEAR(tries, 3 / 0.1, 2) << errors;
  EXPECT_EQ(tries_to_return, 1);
  EXPECT_NE(errors.find("skyrx: the capture device has gone; trying it again every 0.1 s\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("skyrx: the capture device is back\n"), std::string::npos) << errors;
}

}  // namespace
