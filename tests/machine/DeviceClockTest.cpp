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

// On a busy host, or from a server that renders in blocks, even the earliest
// deliveries of a stretch stand milliseconds apart: over a minute or two that
// must not pass for another rate. A device on the host's own clock stays at
// what it says; one that is off is still found.
TEST(DeviceClockTest, ARateIsFollowedOnlyAsFarAsTheLowerEdgeBearsItOut) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> jitter(0, 0.5e-3), chance(0, 1);
  std::exponential_distribution<double> busy(1 / 4e-3);
  // A sink's monitor: later and later by 20 ms every 12 s, then on time
  // again; a player that joins at 15 s and leaves at 45 s moves the earliest
  // by 2 ms, and the server's blocks by another.
  const auto teeth = [&](double t) {
    const double bottom = t < 15 ? 1e-3 : t < 45 ? 3e-3 : 2e-3;
    return bottom + std::fmod(t, 12.0) / 12.0 * 20e-3 + jitter(random);
  };
  // Every thread late by a few ms, and one delivery in fifty by a tenth of a
  // second or more.
  const auto loaded = [&](double) {
    return busy(random) + (chance(random) < 0.02 ? 0.05 + 0.1 * chance(random) : 0);
  };
  // Each quarter second handed over at once, at its end.
  const auto bursts = [&](double t) { return 0.25 - std::fmod(t, 0.25) + jitter(random); };
  struct Case {
    std::string Name;
    double Seconds;
    std::uint64_t Chunk;
    double Ppm;
    std::function<double(double)> Late;
    double Tolerance;  // ppm
  };
  const std::vector<Case> cases = {
      {"a monitor's deliveries, on the host's clock, for a minute", 60, 2400, 0, teeth, 3},
      {"the same for two minutes", 120, 2400, 0, teeth, 3},
      {"a loaded host, on its own clock", 90, 480, 0, loaded, 3},
      {"a loaded host, a crystal 150 ppm fast", 90, 480, 150, loaded, 5},
      {"deliveries in bursts, on the host's clock", 90, 512, 0, bursts, 3},
      {"deliveries in bursts, a crystal 200 ppm slow", 90, 512, -200, bursts, 5},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Follow(Deliveries(c.Seconds, c.Chunk, c.Ppm, c.Late));
    EXPECT_NEAR(outcome.Ppm, c.Ppm, c.Tolerance) << c.Name;
    EXPECT_EQ(outcome.Anchors, 1u) << c.Name;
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
