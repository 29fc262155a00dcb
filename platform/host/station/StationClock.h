// The station's calendar on machine time. The machine's clock starts at a local
// date and time (SKYRX_TIME, or the host's); the station names and schedules
// its charts in UTC, so that a recorded day replayed on the fast clock gives
// the same names every run.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/Settings.h"
#include "platform/pc/Clock.h"

namespace host {

class StationClock {
 public:
  // start: the local date and time at machine time zero, in the host's time zone.
  StationClock(const pc::Clock& clock, LocalDateTime start);

  // Seconds since 1970 UTC at machine time t (now, without t).
  std::int64_t UtcSeconds(pc::Nanos t) const;
  std::int64_t UtcSeconds() const { return UtcSeconds(clock_.Now()); }
  // The machine time at which UTC reaches these seconds since 1970.
  pc::Nanos MachineTimeOf(std::int64_t utc_seconds) const;

  // "20261225T043000Z"
  static std::string Stamp(std::int64_t utc_seconds);
  // "20261225T0430Z"
  static std::string MinuteStamp(std::int64_t utc_seconds);
  // "2026-12-25T04:30:00Z"
  static std::string Iso(std::int64_t utc_seconds);

 private:
  const pc::Clock& clock_;
  std::int64_t start_utc_;
};

}  // namespace host
