/*
 * Ties machine time to UTC by one offset, start_utc_, worked out once from the local start. Both
 * conversions are then plain arithmetic, and the stamps need no clock at all.
 */
#include "platform/host/station/StationClock.h"

#include <cstdio>
#include <ctime>

namespace host {

namespace {

std::tm UtcOf(std::int64_t utc_seconds) {
  const std::time_t time = static_cast<std::time_t>(utc_seconds);
  std::tm utc{};
  // gmtime_r fills the caller's own struct, so threads formatting times at once share no buffer.
  gmtime_r(&time, &utc);
  return utc;
}

std::string Formatted(const char* format, std::int64_t utc_seconds) {
  const std::tm utc = UtcOf(utc_seconds);
  char text[40];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

}  // namespace

StationClock::StationClock(const pc::Clock& clock, LocalDateTime start) : clock_(clock) {
  std::tm local{};
  // tm counts years from 1900 and months from 0: December 2026 is 126 and 11.
  local.tm_year = start.Year - 1900;
  local.tm_mon = start.Month - 1;
  local.tm_mday = start.Day;
  local.tm_hour = start.Hour;
  local.tm_min = start.Minute;
  local.tm_sec = start.Second;
  local.tm_isdst = -1;  // the host's time zone says whether summer time holds
  start_utc_ = static_cast<std::int64_t>(std::mktime(&local));
}

std::int64_t StationClock::UtcSeconds(pc::Nanos t) const {
  // Parts of a second are dropped, so MachineTimeOf may give back a time up to a second before t.
  return start_utc_ + t / pc::kSecond;
}

pc::Nanos StationClock::MachineTimeOf(std::int64_t utc_seconds) const {
  return (utc_seconds - start_utc_) * pc::kSecond;
}

std::string StationClock::Stamp(std::int64_t utc_seconds) {
  return Formatted("%Y%m%dT%H%M%SZ", utc_seconds);
}

std::string StationClock::MinuteStamp(std::int64_t utc_seconds) {
  return Formatted("%Y%m%dT%H%MZ", utc_seconds);
}

std::string StationClock::Iso(std::int64_t utc_seconds) {
  return Formatted("%Y-%m-%dT%H:%M:%SZ", utc_seconds);
}

}  // namespace host
