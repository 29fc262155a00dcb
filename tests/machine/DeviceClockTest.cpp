// The device clock on delivery patterns met on PulseAudio: deliveries that come
// late and later for half a minute and then on time again, a chunk handed over
// late with the server a chunk behind for seconds, a device that stood still,
// a stall caught up in a burst. The rate it finds must be the device's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/host/audio/DeviceClock.h"

namespace {

constexpr double kRate = 48000;

struct Delivery {
  std::uint64_t Frames;  // the count once it arrived
  double Time;           // s, host time
};

// Chunks of `chunk` frames from a device running `ppm` off its nominal rate;
// `late(t)` says how late (s) the chunk whose last frame was taken at t arrives.
std::vector<Delivery> Deliveries(double seconds, std::uint64_t chunk, double ppm,
                                 const std::function<double(double)>& late) {
  std::vector<Delivery> out;
  const double period = 1 / (kRate * (1 + ppm * 1e-6));
  for (std::uint64_t frames = chunk; frames * period < seconds; frames += chunk) {
    const double taken = 100 + static_cast<double>(frames) * period;
    out.push_back({frames, taken + late(taken - 100)});
  }
  return out;
}

struct Outcome {
  double Ppm;
  std::uint64_t Anchors;
  double WorstLate;  // s after the line, over the last half of the run
};

Outcome Follow(const std::vector<Delivery>& deliveries) {
  host::DeviceClock clock(kRate);
  Outcome outcome{0, 0, 0};
  for (std::size_t i = 0; i < deliveries.size(); ++i) {
    const Delivery& d = deliveries[i];
    clock.Observe(d.Frames, static_cast<pc::Nanos>(std::llround(d.Time * 1e9)));
    if (i > deliveries.size() / 2)
      outcome.WorstLate =
          std::max(outcome.WorstLate, d.Time - clock.TimeOf(static_cast<double>(d.Frames)) / 1e9);
  }
  outcome.Ppm = (clock.FramesPerSecond() / kRate - 1) * 1e6;
  outcome.Anchors = clock.Anchors();
  return outcome;
}

TEST(DeviceClockTest, FindsTheDevicesRateUnderLateDeliveries) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> jitter(0, 3e-3);
  struct Case {
    std::string Name;
    std::uint64_t Chunk;
    double Ppm;
    std::function<double(double)> Late;
    double Tolerance;  // ppm
  };
  const double chunk_2048 = 2048 / kRate;
  const std::vector<Case> cases = {
      {"small chunks, a thread woken a little late", 256, 100,
       [&](double) { return 2e-3 + jitter(random); }, 5},
      // A buffer whose size beats against the server's blocks: a chunk later
      // each 34 s, then on time again.
      {"late and later by up to a chunk, again and again", 2048, 100,
       [&](double t) { return std::fmod(t, 34.0) / 34.0 * chunk_2048 + jitter(random); }, 10},
      {"a crystal far off, beating too", 2048, -800,
       [&](double t) { return std::fmod(t + 20, 34.0) / 34.0 * chunk_2048 + jitter(random); }, 10},
      // One read of 40 ms handed over late; the server stays a read behind for
      // five seconds, then catches up.
      {"a chunk behind for seconds", 1920, 50,
       [&](double t) {
         return (std::fmod(t, 20.0) > 12 && std::fmod(t, 20.0) < 17 ? 0.04 : 0) + jitter(random);
       },
       5},
      // Stalled for 3 s at 50 s, then the backlog comes at once.
      {"a stall caught up in a burst", 512, 0,
       [&](double t) { return (t > 50 && t < 53 ? 53 - t : 0) + jitter(random); }, 5},
      // Small deliveries held back by 0.2 s for eight seconds, then on time
      // again: late, but less than a stand-still stands off.
      {"small deliveries held back for seconds", 256, 30,
       [&](double t) { return (t > 20 && t < 28 ? 0.2 : 0) + jitter(random); }, 5},
      // Another client starts on the server: from 60 s on every delivery
      // comes 8 ms sooner, or later. The rate stays what it was.
      {"deliveries 8 ms sooner from some moment on", 960, -60,
       [&](double t) { return (t > 60 ? 0.002 : 0.010) + jitter(random); }, 5},
      {"deliveries 8 ms later from some moment on", 960, 40,
       [&](double t) { return (t > 40 ? 0.018 : 0.010) + jitter(random); }, 5},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Follow(Deliveries(150, c.Chunk, c.Ppm, c.Late));
    EXPECT_NEAR(outcome.Ppm, c.Ppm, c.Tolerance) << c.Name;
    EXPECT_EQ(outcome.Anchors, 1u) << c.Name;
    // The line runs along the earliest deliveries: none comes far after it.
    EXPECT_LT(outcome.WorstLate, 0.06) << c.Name;
  }
}

TEST(DeviceClockTest, StartsAgainAfterTheDeviceStoodStillKeepingItsRate) {
  // The device stops for 2 s at 60 s and goes on where it stopped: every
  // delivery after stands 2 s later than the line it was on.
  const auto deliveries = Deliveries(150, 1024, 300, [](double t) { return t > 60 ? 2.0 : 1e-3; });
  const Outcome outcome = Follow(deliveries);
  EXPECT_EQ(outcome.Anchors, 2u);
  EXPECT_NEAR(outcome.Ppm, 300, 5);
  EXPECT_LT(outcome.WorstLate, 0.01);
}

}  // namespace
