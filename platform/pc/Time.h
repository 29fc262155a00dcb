// Machine time: whole nanoseconds since the machine was switched on.
#pragma once

#include <cstdint>
#include <limits>

namespace pc {

using Nanos = std::int64_t;

inline constexpr Nanos kNever = std::numeric_limits<Nanos>::max();
inline constexpr Nanos kMicrosecond = 1000;
inline constexpr Nanos kMillisecond = 1000 * kMicrosecond;
inline constexpr Nanos kSecond = 1000 * kMillisecond;

// A device with edges of its own: it says when the next one is due and brings
// itself up to a given time. Devices are never stepped per tick.
class TimedDevice {
 public:
  virtual ~TimedDevice() = default;
  virtual Nanos NextEventTime() const = 0;  // kNever when nothing is due
  virtual void RunUntil(Nanos now) = 0;
};

// Something of the host that wants a turn whenever the machine idles: pumping
// window events, refreshing the window, draining audio from another thread.
class IdleHook {
 public:
  virtual ~IdleHook() = default;
  virtual void OnIdle(Nanos now) = 0;
  // Real clock only: the latest time by which the hook wants its next turn;
  // kNever when the machine's own events are soon enough.
  virtual Nanos NextWanted(Nanos /*now*/) const { return kNever; }
};

}  // namespace pc
