/*
 * Plays a scripted capture device on a simulated host clock. One thread works out when each frame
 * is taken, reads the signal at that moment, gathers a chunk of random size, then sleeps until the
 * chunk is due and hands it to the current sink. Host times in the script count from the device's
 * construction, and the same seed draws the same chunk sizes and jitters. The mutex guards only
 * the sink, which callers may swap or drop while the thread runs.
 */
#include "tests/live/DeviceDouble.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace live_test {

DeviceDouble::DeviceDouble(SimulatedClock& clock, DeviceScript script, std::vector<float> signal,
                           double signal_rate, pc::Nanos signal_delay)
    : clock_(clock),
      script_(script),
      signal_(std::move(signal)),
      signal_rate_(signal_rate),
      signal_start_(clock.Now() + signal_delay),
      device_start_(clock.Now()) {}

DeviceDouble::~DeviceDouble() {
  stop_ = true;
  clock_.Release();
  if (thread_.joinable()) thread_.join();
}

pc::Nanos DeviceDouble::ReportedLatency() const {
  return script_.Latency + static_cast<pc::Nanos>(script_.ChunkMax / script_.Rate * 1e9);
}

void DeviceDouble::Start(std::shared_ptr<host::CaptureSink> sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
  // A later call, such as one after Close, only replaces the sink; the running thread picks it up
  // at its next delivery.
  if (thread_.joinable()) return;
  clock_.AddMember();
  thread_ = std::thread([this] { Run(); });
}

void DeviceDouble::Close() {
  std::lock_guard lock(mutex_);
  sink_.reset();
}

bool DeviceDouble::Lost() const {
  const pc::Nanos t = clock_.Now() - device_start_;
  return script_.GoneAt >= 0 && t >= script_.GoneAt && t < script_.GoneAt + script_.GoneFor;
}

bool DeviceDouble::Reopen() {
  ++reopens_;
  return !Lost();
}

double DeviceDouble::Rate() const {
  return RateAt(clock_.Now());
}

double DeviceDouble::RateAt(pc::Nanos host_time) const {
  const bool returned =
      script_.GoneAt >= 0 && host_time - device_start_ >= script_.GoneAt + script_.GoneFor;
  // Without an unplug in the script `returned` stays false, and a RateAfterReturn of 0 keeps the
  // old rate.
  return returned && script_.RateAfterReturn > 0 ? script_.RateAfterReturn : script_.Rate;
}

// The signal as a microphone hears it at a host time: linear interpolation is
// enough for a test, the tone is far below the signal's Nyquist frequency.
float DeviceDouble::SignalAt(pc::Nanos host_time) const {
  const double position = static_cast<double>(host_time - signal_start_) / 1e9 * signal_rate_;
  if (position < 0 || position >= static_cast<double>(signal_.size() - 1)) return 0;
  const auto i = static_cast<std::size_t>(position);
  const double f = position - static_cast<double>(i);
  return static_cast<float>(signal_[i] * (1 - f) + signal_[i + 1] * f);
}

void DeviceDouble::Run() {
  std::mt19937 random(script_.Seed);
  std::uniform_int_distribution<int> chunk_frames(script_.ChunkMin, script_.ChunkMax);
  std::uniform_int_distribution<pc::Nanos> jitter(0, script_.Jitter);
  // The device's crystal: frame k of a run of frames is taken this long after the run began.
  auto frame_ns = [&](pc::Nanos t) { return 1e9 / (RateAt(t) * (1 + script_.PpmOff * 1e-6)); };
  // Spans are half-open, and a negative start switches the event off.
  auto in = [&](pc::Nanos from, pc::Nanos span, pc::Nanos t) {
    return from >= 0 && t - device_start_ >= from && t - device_start_ < from + span;
  };
  pc::Nanos run_start = device_start_;  // host time the current run of frames began
  double taken = 0;                     // frames taken in this run
  double period = frame_ns(device_start_);
  pc::Nanos last_delivery = device_start_;
  std::vector<float> frames;
  while (!stop_) {
    const int count = chunk_frames(random);
    frames.resize(static_cast<std::size_t>(count));
    bool hole = false;
    for (int k = 0; k < count; ++k) {
      // Counted from the start of the run rather than added up frame by frame, so rounding to
      // whole nanoseconds does not accumulate.
      pc::Nanos t = run_start + static_cast<pc::Nanos>((taken + k) * period);
      if (in(script_.StillAt, script_.StillFor, t) || in(script_.GoneAt, script_.GoneFor, t)) {
        // The device stands still, or is gone: the next frame is taken after it.
        const pc::Nanos resume = device_start_ + (in(script_.StillAt, script_.StillFor, t)
                                                      ? script_.StillAt + script_.StillFor
                                                      : script_.GoneAt + script_.GoneFor);
        run_start = resume;
        // Makes frame k the first of the new run. With k = 300 in a chunk of 1024, frame 301 falls
        // one period after `resume`, and the chunk leaves `taken` at 724.
        taken = -k;
        t = resume;
        period = frame_ns(resume);
      }
      // A single frame inside the hole marks the whole chunk.
      hole |= in(script_.HoleAt, script_.HoleFor, t);
      frames[static_cast<std::size_t>(k)] = SignalAt(t);
    }
    taken += count;
    const pc::Nanos last_taken = run_start + static_cast<pc::Nanos>((taken - 1) * period);
    pc::Nanos late = script_.Latency + jitter(random);
    if (script_.SoonerAt >= 0 && last_taken - device_start_ >= script_.SoonerAt)
      late -= script_.Sooner;
    if (in(script_.GoneAt + script_.GoneFor, script_.LateAfterReturnFor, last_taken))
      late += script_.LateAfterReturn;
    // A sawtooth: with Drift 40 ms and DriftPeriod 2 s, a chunk ending 0.5 s into a period comes
    // 10 ms later.
    if (script_.DriftPeriod > 0) {
      const pc::Nanos phase = (last_taken - device_start_) % script_.DriftPeriod;
      late += static_cast<pc::Nanos>(static_cast<double>(script_.Drift) * phase /
                                     static_cast<double>(script_.DriftPeriod));
    }
    // Never before the previous chunk, whatever the jitter or Sooner subtracts, so chunks stay in
    // order.
    pc::Nanos due = std::max(last_delivery, last_taken + late);
    if (in(script_.StallAt, script_.StallFor, due))
      due = device_start_ + script_.StallAt + script_.StallFor;
    clock_.SleepUntil(due);
    last_delivery = due;
    std::shared_ptr<host::CaptureSink> sink;
    {
      // Copied so that Deliver runs without the lock: the sink stays alive, but a delivery may
      // still be under way when Close returns.
      std::lock_guard lock(mutex_);
      sink = sink_;
    }
    // Loss is judged at delivery, so frames taken before the unplug but due during it are dropped.
    if (sink && !Lost()) sink->Deliver(hole ? nullptr : frames.data(), frames.size(), clock_.Now());
  }
  clock_.RemoveMember();
}

}  // namespace live_test
