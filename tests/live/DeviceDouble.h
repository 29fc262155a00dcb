// A capture device for tests, behind the same interface as SDL's: a thread of
// its own takes frames of a signal at its own crystal's rate and delivers them
// in chunks of varying size, late by a latency and a jitter, on a simulated
// host clock. It can stand still for a while, hold its chunks back and then
// catch up, leave a hole, deliver sooner or later from some moment on, be
// unplugged and come back (at another rate, perhaps), or be a monitor of the
// host's own output, whose deliveries come later and later and then on time
// again.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/audio/CaptureDevice.h"
#include "tests/live/SimulatedClock.h"

namespace live_test {

struct DeviceScript {
  double Rate = 48000;  // what the device says it takes
  double PpmOff = 0;    // how far its crystal is off
  pc::Nanos Latency = 50 * pc::kMillisecond;
  int ChunkMin = 1024, ChunkMax = 1024;  // frames a delivery
  pc::Nanos Jitter = 0;                  // extra delay of a delivery, up to this
  // Host times from the device's start. Standing still: no frames are taken.
  pc::Nanos StillAt = -1, StillFor = 0;
  // Stalled: frames are taken but held back, and delivered at once afterwards.
  pc::Nanos StallAt = -1, StallFor = 0;
  // Unplugged: the device is lost, and can be opened again after this long.
  pc::Nanos GoneAt = -1, GoneFor = 0;
  double RateAfterReturn = 0;  // comes back at this rate (0: the same)
  // Back from the unplug, the frames of its first span come this much later
  // (a server that hands a new client its first frames late).
  pc::Nanos LateAfterReturn = 0, LateAfterReturnFor = 0;
  // A hole: the frames taken in this span are delivered as frames never taken.
  pc::Nanos HoleAt = -1, HoleFor = 0;
  // From this moment on every delivery comes this much sooner (later when negative).
  pc::Nanos SoonerAt = -1, Sooner = 0;
  // A monitor: deliveries come later and later by up to `Drift` over each
  // `DriftPeriod`, then on time again.
  bool Monitor = false;
  pc::Nanos DriftPeriod = 0, Drift = 0;
  unsigned Seed = 1;
};

class DeviceDouble final : public host::CaptureDevice {
 public:
  // signal: mono samples at `signal_rate`, heard from `signal_delay` after the
  // device was made (silence before and after).
  DeviceDouble(SimulatedClock& clock, DeviceScript script, std::vector<float> signal,
               double signal_rate, pc::Nanos signal_delay);
  ~DeviceDouble() override;

  double Rate() const override;
  pc::Nanos ReportedLatency() const override;
  void Start(std::shared_ptr<host::CaptureSink> sink) override;
  void Close() override;
  bool Lost() const override;
  bool Reopen() override;
  bool Monitor() const override { return script_.Monitor; }
  // How often the machine tried to open the lost device again.
  int Reopens() const { return reopens_; }

 private:
  void Run();
  double RateAt(pc::Nanos host_time) const;
  float SignalAt(pc::Nanos host_time) const;

  SimulatedClock& clock_;
  const DeviceScript script_;
  std::vector<float> signal_;
  double signal_rate_;
  pc::Nanos signal_start_;
  pc::Nanos device_start_;

  std::mutex mutex_;
  std::shared_ptr<host::CaptureSink> sink_;  // null while closed
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> reopens_{0};
};

}  // namespace live_test
